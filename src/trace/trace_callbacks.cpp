#include "runtime/hooks/model_callbacks.h"

// STAND-IN: the probability traffic model is not built yet; it registers nothing.
void Callbacks_register_probability_model(void) {}
