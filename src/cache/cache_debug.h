// Debug traces and dumps of the cache hierarchy.
#pragma once

// The "dump" callback of the hierarchy.
void Cache_dump(void *data);
