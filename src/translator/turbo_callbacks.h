// Start-up of the dynamic translator: its tables (its callback registration is declared with the
// others in runtime/hooks/model_callbacks.h).
#pragma once

// Clears the translator's counters at start-up; its operation-kind tables and stub area are made
// on first use (crack_init, jit_init).
void turbo_init(void);
