// Address remapping: translation, free-page search, the reverse look-up and the remap file.
#include "trace/perfcore/tovel_remap.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
// Mappings store addresses with these bits cleared, so 128 bytes is the finest page they can hold.
constexpr uint64_t LOW7 = 0x7F;
// Marks an absent page. OR-ing an offset into it leaves it all ones, so translate() returns all
// ones after reporting the failure.
constexpr uint64_t NONE = ~(uint64_t)0;
// Bounds the search in create(), so that a crowded table ends in an error and not in an endless
// loop.
constexpr int MAX_CANDIDATES = 1000000;

// Owned through the user count: set by the first acquire, deleted and cleared by the last release.
TovelRemapTable *processTable = nullptr;

std::string vformat(const char *fmt, va_list ap)
{
    char text[1024];
    // Text beyond 1023 characters is cut off, and the result is still terminated.
    vsnprintf(text, sizeof text, fmt, ap);
    return text;
}
} // namespace

// A private mapping leaves phys at 0 and files its page under the core's number, so that other
// cores can add theirs later.
TovelAddrMapping::TovelAddrMapping(uint64_t v, uint64_t p, bool priv, int proc)
    : virt(v & ~LOW7), phys(priv ? 0 : p & ~LOW7), privateMap(priv)
{
    if (priv)
        privPhys = std::make_unique<std::map<int, uint64_t>>(std::map<int, uint64_t>{{proc, p & ~LOW7}});
}

std::string TovelAddrMapping::text() const
{
    char head[96];
    snprintf(head, sizeof head, "virt=0x%016lX privateMap=%d phys=0x%016lX ", (unsigned long)virt,
             privateMap ? 1 : 0, (unsigned long)phys);
    std::string s = head;
    // A shared mapping has no per-core map, so its text ends here.
    if (!privPhys) return s + "privPhys==NULL";
    s += "privPhys[";
    bool first = true;
    for (const auto &e : *privPhys) {
        char one[40];
        snprintf(one, sizeof one, "%s%d:0x%016lX", first ? "" : " ", e.first, (unsigned long)e.second);
        s += one;
        first = false;
    }
    return s + "]";
}

// Each call counts one user and must be paired with one release; otherwise the table outlives its
// drivers or goes away under them.
TovelRemapTable *Tovel_remap_acquire()
{
    if (!processTable) processTable = new TovelRemapTable();
    processTable->users++;
    return processTable;
}

void Tovel_remap_release()
{
    // A release without a table does nothing. After the last one, pointers handed out earlier are
    // no longer valid.
    if (processTable && --processTable->users <= 0) {
        delete processTable;
        processTable = nullptr;
    }
}

TovelRemap::TovelRemap(TovelRemapTable *t, int id, Report f, std::function<void(int, const std::string &)> tr)
    : table(t), myid(id), fatal(std::move(f)), trace(std::move(tr))
{
}

TovelRemap::~TovelRemap() = default;

// Must run before the first translation. The page size has to be a power of two because the mask
// is the size minus one: 4096 gives 0xFFF. create() uses maxAddr - 1 as a mask in the same way.
void TovelRemap::configure(int addrs, int mode, uint64_t invar, uint64_t pageSize, uint64_t max,
                           uint64_t offset, RandomAddr r)
{
    remapAddrs = addrs;
    remapMode = mode;
    remapInvarBits = invar;
    remapPageSize = pageSize;
    remapPageMask = pageSize - 1;
    maxAddr = max;
    privateOffset = offset;
    random = std::move(r);
}

// Reports and then returns if the callback does, so callers still have to produce a result
// afterwards.
void TovelRemap::fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    if (fatal) fatal(s);
}

void TovelRemap::tracef(int point, const char *fmt, ...)
{
    // Without a trace callback the text is not even formatted.
    if (!trace) return;
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    trace(point, s);
}

// A shared mapping serves every core, a private one only a core with its own entry. When another
// core alone has mapped the page this is false, and remapAddr() goes on to create an entry for
// this core.
bool TovelRemap::usable(const TovelAddrMapping &m) const
{
    if (!m.privateMap) return m.phys != NONE;
    if (!m.privPhys) return false;
    auto it = m.privPhys->find(myid);
    return it != m.privPhys->end() && it->second != NONE;
}

// Joins the nest page filed under core page k with the offset inside the page. The argument ml
// serves only the failure text, and callers pass 0 when they have no nest page at hand.
uint64_t TovelRemap::translate(uint64_t a, uint64_t k, bool privateView, uint64_t ml)
{
    const uint64_t P = remapPageMask;
    // The private view shifts the address before taking the offset, matching how its key was
    // formed: with mask 0xFFF and privateOffset 0x100, address 0x2F80 has key 0x3000 and offset
    // 0x080.
    uint64_t offset = privateView ? (a + privateOffset) & P : a & P;
    TovelAddrMapping &m = table->addrMap[k];
    uint64_t page = NONE;
    if (!m.privateMap) {
        page = m.phys;
    } else if (m.privPhys) {
        auto it = m.privPhys->find(myid);
        if (it != m.privPhys->end()) page = it->second;
    }
    uint64_t result = offset | page;
    // Both a missing page and an address beyond the limit are reported, and the result is returned
    // all the same.
    if (page == NONE || result >= maxAddr) {
        std::string mt = m.text();
        std::string rt = table->revMap[ml].text();
        fail("Tovel_Driver::remapAddr: addr 0x%016lX >= maxAddr=0x%016lX remapInvarBits=0x%016lX a=0x%016lX "
             "al=0x%016lX ml=0x%016lX addrMap[al]=%s revMap[ml]=%s",
             (unsigned long)result, (unsigned long)maxAddr, (unsigned long)remapInvarBits, (unsigned long)a,
             (unsigned long)k, (unsigned long)ml, mt.c_str(), rt.c_str());
    }
    return result;
}

// Finds a nest page that revMap does not hold yet, enters it in both maps and translates through
// the new entry. The two maps must be updated together: revMap is what marks a nest page as taken.
uint64_t TovelRemap::create(uint64_t a, uint64_t k, bool priv, int mode)
{
    const uint64_t P = remapPageMask;
    // The first candidate is the core page itself, folded below maxAddr: with a limit of
    // 0x200000000, page 0x200001000 tries 0x1000. Pages thus keep their own address until one
    // collides.
    uint64_t ml = (maxAddr - 1) & k;
    // The address whose invariant bits the nest page must keep; for a private mapping it is the
    // shifted one.
    uint64_t b = priv ? a + privateOffset : a;
    for (int taken = 0; table->revMap.count(ml); taken++) {
        tracef(273, "remapAddr 0x%016lX 0x%016lX --> 0x%016lX failed", (unsigned long)a, (unsigned long)k,
               (unsigned long)ml);
        if (taken + 1 >= MAX_CANDIDATES) {
            fail("Tovel_Driver::remapAddr: unable to remap addr 0x%016lX. maxAddr=0x%016lX "
                 "remapInvarBits=0x%016lX",
                 (unsigned long)a, (unsigned long)maxAddr, (unsigned long)remapInvarBits);
            return translate(a, k, mode != 0, 0);
        }
        if (remapMode == 0) {
            ml = (random ? random(0, maxAddr - 1) : ml) & ~P & ~remapInvarBits;
        } else if (remapMode == 1) {
            ml += remapPageSize;
            // Mode 1 tries the following page and starts again from 0 on reaching maxAddr.
            ml = ml < maxAddr ? ml & ~(P | remapInvarBits) : 0;
        } else {
            ml &= ~(P | remapInvarBits);
        }
        // Puts the address's own invariant bits back into the candidate, leaving out those inside
        // the page. With mask 0xFFF, invariant bits 0x3000 and address 0x7000, a candidate reduced
        // to 0x8000 becomes 0xB000.
        ml |= remapInvarBits & ~P & b;
    }
    table->revMap[ml] = TovelAddrMapping(k, ml, priv, myid);
    auto it = table->addrMap.find(k);
    // The core page may already be known because another core mapped it privately; this core's
    // nest page then joins that entry instead of replacing it.
    if (it != table->addrMap.end()) {
        TovelAddrMapping &m = it->second;
        if (m.privateMap != priv) {
            fail("Tovel_Driver::remapAddr: unable to remap addr 0x%016lX, mixed private/shared refs.",
                 (unsigned long)a);
        }
        if (!m.privPhys) m.privPhys = std::make_unique<std::map<int, uint64_t>>();
        (*m.privPhys)[myid] = ml & ~LOW7;
        std::string mt = m.text();
        tracef(269, "remapAddr 0x%016lX 0x%016lX --> 0x%016lX succeeded addPhys for %d %s", (unsigned long)a,
               (unsigned long)k, (unsigned long)ml, myid, mt.c_str());
    } else {
        table->addrMap[k] = TovelAddrMapping(k, ml, priv, myid);
        tracef(260, "remapAddr 0x%016lX 0x%016lX --> 0x%016lX succeeded", (unsigned long)a, (unsigned long)k,
               (unsigned long)ml);
    }
    // Modes 2 and 3 create private mappings too, so every mode but 0 takes the private view of the
    // offset.
    return translate(a, k, mode != 0, ml);
}

// Looks for a usable mapping and creates one if there is none. Modes 0 and 1 know which key to
// use; the others have to try both.
uint64_t TovelRemap::remapAddr(uint64_t a, int mode)
{
    if (!remapAddrs) return a;
    const uint64_t P = remapPageMask;
    // One address has two possible keys: with 4096-byte pages and privateOffset 0x10000, address
    // 0x2345 is shared page 0x2000 or private page 0x12000.
    uint64_t shared = a & ~P;
    uint64_t priv = (a + privateOffset) & ~P;
    if (mode == 0 || mode == 1) {
        uint64_t k = mode == 0 ? shared : priv;
        auto it = table->addrMap.find(k);
        if (it != table->addrMap.end() && usable(it->second)) return translate(a, k, mode == 1, 0);
        return create(a, k, mode == 1, mode);
    }
    // The private key goes first, so it wins when both are mapped. The view of the offset follows
    // the mapping found, not the key that led to it.
    for (uint64_t k : {priv, shared}) {
        auto it = table->addrMap.find(k);
        if (it != table->addrMap.end() && usable(it->second))
            return translate(a, k, it->second.privateMap, 0);
    }
    if (mode == 2) {
        fail("Tovel_Driver::remapAddr: expected to find a mapping for 0x%016lX", (unsigned long)a);
        return create(a, shared, true, mode);
    }
    return create(a, priv, true, mode);
}

uint64_t TovelRemap::revMapAddr(uint64_t n)
{
    if (!remapAddrs) return n;
    const uint64_t P = remapPageMask;
    uint64_t key = (n - privateOffset) & ~P;
    auto it = table->revMap.find(key);
    // An unknown nest address is reported and handed back unchanged.
    if (it == table->revMap.end()) {
        fail("Tovel_Driver::revMapAddr: unable to find nest address 0x%016lX in reverse map",
             (unsigned long)key);
        return n;
    }
    // A reverse entry of a private page names only the core it was made for, so another core's
    // look-up is reported and gets its address back.
    if (it->second.privateMap && !usable(it->second)) {
        fail("Tovel_Driver::revMapAddr: found nest address 0x%016lX in reverse map but it is private and "
             "there is "
             "no entry for proc %d.\n",
             (unsigned long)key, myid);
        return n;
    }
    uint64_t result = (n & P) | it->second.virt;
    tracef(202, "revMapAddr 0x%016lX <-- 0x%016lX ", (unsigned long)(result & ~P), (unsigned long)key);
    return result;
}

// Writes one line per shared mapping and, for a private one, a line per core ending in the core's
// number. The reverse map is not written, since loadRemap() rebuilds it from these lines.
bool TovelRemap::dumpRemap(const std::string &file)
{
    FILE *f = fopen(file.c_str(), "w");
    if (!f) {
        if (fatal) fatal("Cannot write remap dump file " + file);
        return false;
    }
    for (const auto &e : table->addrMap) {
        const TovelAddrMapping &m = e.second;
        if (!m.privateMap) {
            fprintf(f, "0x%016lX 0x%016lX 0\n", (unsigned long)m.virt, (unsigned long)m.phys);
        } else if (m.privPhys) {
            for (const auto &p : *m.privPhys)
                fprintf(f, "0x%016lX 0x%016lX 1 %d\n", (unsigned long)m.virt, (unsigned long)p.second,
                        p.first);
        }
    }
    fclose(f);
    return true;
}

// Adds the file's mappings to whatever the table already holds. A conflicting line is reported
// and, if the callback returns, the loading goes on.
int TovelRemap::loadRemap(const std::string &file)
{
    std::ifstream in(file);
    if (!in) {
        if (fatal) fatal("Cannot read remap dump file " + file);
        return -1;
    }
    std::string text;
    int i = 0;
    for (; std::getline(in, text); i++) {
        std::istringstream words(text);
        std::string vs, ps;
        int f = 0, c = 0;
        // The first line without its three fields, an empty one included, ends the loading; the
        // lines before it stay loaded and counted.
        if (!(words >> vs >> ps >> f)) break;
        // A private line without a core number is taken for core 0.
        if (f && !(words >> c)) c = 0;
        // The addresses are read as words because strtoul in base 16 accepts the "0x" that
        // dumpRemap() writes.
        uint64_t v = strtoul(vs.c_str(), nullptr, 16);
        uint64_t p = strtoul(ps.c_str(), nullptr, 16);
        bool priv = f != 0;
        // Lines for the same private page build one mapping: "0x1000 0x5000 1 0" followed by
        // "0x1000 0x6000 1 1" leaves a page for core 0 and one for core 1.
        auto it = table->addrMap.find(v);
        if (it == table->addrMap.end()) {
            table->addrMap[v] = TovelAddrMapping(v, p, priv, c);
        } else if (!priv) {
            fail("line %d of remap file: addr 0x%016lX already exists but is not private.", i,
                 (unsigned long)v);
        } else if (!it->second.privPhys) {
            // A shared mapping has no per-core pages to add to.
            fail("line %d of remap file: addr 0x%016lX already exists but is shared.", i, (unsigned long)v);
        } else {
            (*it->second.privPhys)[c] = p & ~LOW7;
        }
        // Each nest page may belong to one line only; after the report, the later line replaces
        // the earlier reverse entry.
        if (table->revMap.count(p))
            fail("line %d of remap file: addr 0x%016lX already has a revmap.", i, (unsigned long)p);
        table->revMap[p] = TovelAddrMapping(v, p, priv, c);
    }
    printf("Tovel_Driver: remapAddrs: loaded %d mappings from remap file %s\n", i, file.c_str());
    fflush(stdout);
    return i;
}
