// Address remapping for the external core model: core pages translated page by page into nest
// pages, shared between cores or private to one, through a table all drivers of the process share
// and that can be written to and reloaded from a remap file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// One mapping of a core page.
struct TovelAddrMapping {
    TovelAddrMapping() = default;
    TovelAddrMapping(uint64_t virt, uint64_t phys, bool privateMap, int proc);
    // "virt=... privateMap=... phys=... privPhys[...]" or "... privPhys==NULL".
    std::string text() const;

    uint64_t virt = 0;
    uint64_t phys = 0;                                 // shared: the nest page; private: 0
    std::unique_ptr<std::map<int, uint64_t>> privPhys; // private: the nest page of each core
    bool privateMap = false;
};

// The table of the process: by core page and by nest page.
struct TovelRemapTable {
    std::map<uint64_t, TovelAddrMapping> addrMap;
    std::map<uint64_t, TovelAddrMapping> revMap;
    bool dumped = false;
    int users = 0;
};

// The process's table, created by its first user and deleted by its last. The table is held in
// this process only: a record left by another process is never taken for it.
TovelRemapTable *Tovel_remap_acquire();
void Tovel_remap_release();

class TovelRemap
{
  public:
    typedef std::function<void(const std::string &)> Report;

    // fatal reports the errors (the caller's fatal error); trace writes the trace points (number,
    // text), gated by the caller.
    TovelRemap(TovelRemapTable *table, int myid, Report fatal,
               std::function<void(int, const std::string &)> trace);
    ~TovelRemap();

    // A random address in [low, hi], drawn when a candidate nest page is taken in mode 0.
    typedef std::function<uint64_t(uint64_t low, uint64_t hi)> RandomAddr;

    // Reads the settings and the random source of the free-page search (the caller's seeded stream).
    void configure(int remapAddrs, int remapMode, uint64_t remapInvarBits, uint64_t remapPageSize,
                   uint64_t maxAddr, uint64_t privateOffset, RandomAddr random);

    // Modes: 0 shared, 1 private, 2 a mapping must exist, 3 castout-like.
    uint64_t remapAddr(uint64_t a, int mode);
    uint64_t revMapAddr(uint64_t n);
    // The number of lines loaded, or -1 when the file cannot be read.
    int loadRemap(const std::string &file);
    bool dumpRemap(const std::string &file);

    int remapAddrs = 0;
    int remapMode = 0;
    uint64_t remapInvarBits = 0;
    uint64_t remapPageSize = 128;
    uint64_t remapPageMask = 127;
    uint64_t maxAddr = 0x200000000ul;
    uint64_t privateOffset = 0;

  private:
    bool usable(const TovelAddrMapping &m) const;
    uint64_t translate(uint64_t a, uint64_t k, bool privateView, uint64_t ml);
    uint64_t create(uint64_t a, uint64_t k, bool priv, int mode);
    void fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void tracef(int point, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

    TovelRemapTable *table;
    int myid;
    Report fatal;
    std::function<void(int, const std::string &)> trace;
    RandomAddr random;
};
