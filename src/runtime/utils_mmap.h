// Host mappings of the translator and its neighbours: anonymous private mappings counted by
// number and size (the counts drive the translator's zap limit), and the translation version.
#pragma once

#include <cstddef>
#include <cstdint>

// Mappings made by utils_mmap and not yet unmapped, and their total length. Failed mappings are
// counted too.
extern int64_t utils_mapping_count;
extern int64_t utils_mapped_bytes;

// An anonymous private mapping of size bytes with the given protection (PROT_*); reserved without
// swap when commit is 0. On failure: the error "can't allocate %s (%d bytes)\n" and the fallback.
void *utils_mmap(const char *name, size_t size, int protection, int commit, void *fallback);
// Unmaps a mapping made by utils_mmap; nothing for a null address.
void utils_unmap(void *address, size_t size);

// A one-place keep for a large table that every machine makes and frees (a map's page and segment
// tables): utils_spare_keep holds the freed mapping, already put back in its first state by the
// caller, when the place is empty (else unmaps it), and utils_spare_take hands it to the next
// machine (null when the place is empty). A machine made and quit then costs no mapping and
// unmapping of its tables, whose page-table work and host TLB shootdowns outweigh the rest of the
// machine's set-up.
void *utils_spare_take(void **place);
void utils_spare_keep(void **place, void *address, size_t size);

// Anonymous private memory for code or tables that are mostly touched: the length rounded up to
// whole 2 MB huge pages, aligned to them and advised to be backed by them, so that one host fault
// fills 2 MB instead of one fault per 4 KB page. Not counted; null on failure.
void *utils_map_huge_aligned(size_t size, int protection);
// utils_mmap on huge pages: counted as a mapping of size bytes, mapped by utils_map_huge_aligned.
void *utils_mmap_huge(const char *name, size_t size, int protection, void *fallback);
// Changes the protection of a whole mapping made by utils_mmap_huge (a change of part of a huge
// page splits it into small pages, each then costing the host a fault again); mprotect's result.
int utils_protect_huge(void *address, size_t size, int protection);
// Unmaps a mapping made by utils_mmap_huge; nothing for a null address.
void utils_unmap_huge(void *address, size_t size);
