// The machine's memory as one image file of its total size: the memory regions one after another,
// each as its bytes from its start. Only the touched chunks' pages that hold a non-zero byte are
// written; everything else stays a hole of the file, which reads as zeros, so a large machine that
// used little memory makes a small file. A restore makes chunks only for the pages that hold data.
#pragma once

#include <cstdint>

struct GenericMachine;

// Bytes of the image: the sum of the regions' sizes.
uint64_t Memory_Image_Length(GenericMachine *machine);
// Writes the image into the open, empty file `fd` and sets its length; 1 when all of it was written.
int Memory_Image_Write(GenericMachine *machine, int fd);
// Reads the image from `fd` (a file of exactly Memory_Image_Length bytes) into the regions: pages the
// file holds as data are copied, pages it holds as holes are zeroed where a chunk exists; 1 when
// all of it was read.
int Memory_Image_Read(GenericMachine *machine, int fd);
