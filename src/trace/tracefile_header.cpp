// The trace-file header: parsing its text into tags, deriving the record layout from them, changing
// single lines, minimal headers, the readable dump and the header section's byte layout.
#include "trace/tracefile_header.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
// A header the layout cannot be derived from: the reason is on standard error, and interpretTags
// turns this into its failure status. It never leaves this file.
struct HeaderRefused {
};

// The attribute makes the compiler check each call's arguments against its format string. It sits
// on a separate declaration because GCC does not accept it after the parameter list of a
// definition.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Prints the reason and then throws, so callers need no return or else after a call. Header fields
// assigned before the throw keep their new values.
void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    throw HeaderRefused{};
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// Fills the buffer from its last byte backwards, taking the low eight bits each time, so the most
// significant byte comes first. With value 0x1234 and 4 bytes, out becomes 00 00 12 34. Higher
// bits that do not fit are dropped.
void put_be(uint8_t *out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--, value >>= 8)
        out[i] = (uint8_t)value;
}
} // namespace

// A null string gives null, so optional texts such as the date can be copied without a test at the
// caller.
char *dupstr(const char *s)
{
    if (!s) return nullptr;
    size_t n = strlen(s) + 1;
    char *copy = new char[n];
    memcpy(copy, s, n);
    return copy;
}

// The shift is the number of zero bits below the lowest set bit, so mask 0xF0 gives shift 4. A
// zero mask leaves the old shift in place, because the builtin has no defined result for 0.
void VuxoField::setmask(unsigned long newMask)
{
    mask = newMask;
    if (newMask) shift = __builtin_ctzl(newMask);
}

// The old strings are released before the new ones are copied, so the arguments must not point to
// this tag's own name or value. The copies let callers pass the buffers of temporary strings, as
// interpretHbuf does.
void VuxoTag::set(char *newName, char *newValue, int newOrdinal)
{
    delete[] name;
    delete[] value;
    name = dupstr(newName);
    value = dupstr(newValue);
    ordinal = newOrdinal;
}

VuxoTag::~VuxoTag()
{
    delete[] name;
    delete[] value;
}

// 255 in cpuBusId and ioBusId marks an agent number without a bus id; print leaves such entries
// out.
VuxoHeader::VuxoHeader()
{
    memset(cpuBusId, 255, sizeof cpuBusId);
    memset(ioBusId, 255, sizeof ioBusId);
}

// The plain values are copied first because some of them, such as dataLength and the checksums,
// are not derived from tags. If there is text, it is then copied and parsed again, which gives
// this object its own tags and I/O regions instead of pointers shared with the other header. The
// next link is not copied.
VuxoHeader::VuxoHeader(VuxoHeader *other) : VuxoHeader()
{
    headerLength = other->headerLength;
    headerChecksum = other->headerChecksum;
    date = dupstr(other->date);
    time = dupstr(other->time);
    version = dupstr(other->version);
    busClock = other->busClock;
    cpuClock = other->cpuClock;
    traceLength = other->traceLength;
    recordLength = other->recordLength;
    dTimePerRecord = other->dTimePerRecord;
    dTimeAccumulated = other->dTimeAccumulated;
    dTimeEmitted = other->dTimeEmitted;
    magicCompareLength = other->magicCompareLength;
    busCycles = other->busCycles;
    dataLength = other->dataLength;
    dataChecksum = other->dataChecksum;
    memcpy(busIdMap, other->busIdMap, sizeof busIdMap);
    memcpy(cpuBusId, other->cpuBusId, sizeof cpuBusId);
    memcpy(ioBusId, other->ioBusId, sizeof ioBusId);
    busIdField = other->busIdField;
    threadField = other->threadField;
    typeField = other->typeField;
    statusField = other->statusField;
    lengthField = other->lengthField;
    addressField = other->addressField;
    dTimeField = other->dTimeField;
    dTagField = other->dTagField;
    if (other->text) {
        setText(other->text, other->headerLength);
        interpretHbuf();
        interpretTags();
    }
}

VuxoHeader::~VuxoHeader()
{
    freeTags();
    delete[] text;
    delete[] ioRegions;
    delete[] date;
    delete[] time;
    delete[] version;
}

void VuxoHeader::freeTags()
{
    delete[] tags;
    tags = nullptr;
    numTags = 0;
}

// The old buffer goes before the copy is made, so newText must not point into the current text.
// Tags and layout are not refreshed here: interpretHbuf and interpretTags have to follow, in that
// order. No terminator is added, so readers must stay within headerLength.
void VuxoHeader::setText(const char *newText, uint32_t length)
{
    delete[] text;
    text = new char[length ? length : 1]();
    memcpy(text, newText, length);
    headerLength = length;
}

// Names must match exactly, including case. With duplicates the lowest index wins, and -1 means
// the tag is absent.
int VuxoHeader::findtag(const char *name)
{
    for (int i = 0; i < numTags; i++)
        if (tags[i].name && strcmp(tags[i].name, name) == 0) return i;
    return -1;
}

// Splits the text into tags in two passes, one to size the array and one to fill it. A line is a
// tag if a colon comes before any '#'. The value starts after the blanks that follow the colon and
// ends at '#' or the line end, with trailing blanks kept. So "CPU/Bus Clk: 4:1" gives the name
// "CPU/Bus Clk" and the value "4:1".
void VuxoHeader::interpretHbuf()
{
    freeTags();
    if (!text) return;
    const char *end = text + headerLength;
    // The text ends at its first zero byte, since a header buffer can be filled up with zeros
    // behind its last line.
    const char *stop = (const char *)memchr(text, 0, headerLength);
    if (stop) end = stop;

    int slots = 0;
    for (const char *p = text; p < end;) {
        const char *q = p;
        while (q < end && *q != ':' && *q != '#' && *q != '\n')
            q++;
        // This count also includes Checksum lines, which the second pass leaves out, so the array
        // may be larger than numTags but never too small.
        if (q < end && *q == ':') slots++;
        while (q < end && *q != '\n')
            q++;
        p = q + 1;
    }
    tags = new VuxoTag[slots ? slots : 1];

    for (const char *p = text; p < end;) {
        const char *q = p;
        while (q < end && *q != ':' && *q != '#' && *q != '\n')
            q++;
        if (q < end && *q == ':') {
            std::string name(p, q);
            const char *v = q + 1;
            while (v < end && blank(*v))
                v++;
            const char *ve = v;
            while (ve < end && *ve != '#' && *ve != '\n')
                ve++;
            std::string value(v, ve);
            // The checksum line gets no tag; write computes a new one from the text.
            if (name != "Checksum") {
                tags[numTags].set(name.data(), value.data(), numTags);
                numTags++;
            }
        }
        while (q < end && *q != '\n')
            q++;
        p = q + 1;
    }
}

// A missing tag leaves the field untouched, so an earlier value survives. A single-byte field has
// equal first and last bytes; a range such as "4-11" sets firstByte 4 and lastByte 11. Bounds are
// not checked here but in readTags, once the fields are read.
void VuxoHeader::setField(VuxoField &field, const char *tagName, bool range)
{
    int t = findtag(tagName);
    if (t < 0) return;
    const char *v = tags[t].value;
    if (!range) {
        field.firstByte = field.lastByte = atoi(v);
        field.present = 1;
        return;
    }
    const char *dash = strchr(v, '-');
    if (!dash) return;
    field.firstByte = atoi(v);
    field.lastByte = atoi(dash + 1);
    field.present = 1;
    // A range field takes its bytes whole, so an earlier mask is cleared.
    field.setmask(0);
}

// Fills busIdMap and its reverse table from a run of adjacent tags with the same name. "CPU ID:
// 0-3" followed by "CPU ID: 8-9" numbers bus ids 0 to 3 as CPUs 0 to 3 and bus ids 8 and 9 as CPUs
// 4 and 5. The run ends at the first tag with another name.
void VuxoHeader::readIds(const char *tagName, bool processor)
{
    int t = findtag(tagName);
    if (t < 0) fail("Vuxo: at least one '%s' tag is required.\n", tagName);
    // Agent numbers count every id of the ranges in order; bus ids and agent numbers are bytes, so
    // only ids 0-255 numbered 0-255 get an entry. A range may span any longs: only that part is
    // walked, and numbers past 255 are all alike.
    uint64_t number = 0;
    for (; t < numTags && strcmp(tags[t].name, tagName) == 0; t++) {
        const char *v = tags[t].value;
        long first = strtol(v, nullptr, 0);
        const char *dash = strchr(v, '-');
        long last = dash ? strtol(dash + 1, nullptr, 0) : first;
        // A reversed range is skipped and uses up no agent numbers.
        if (last < first) continue;
        for (long j = std::max(first, 0L); j <= std::min(last, 255L); j++) {
            // The subtraction is unsigned because the distance between two longs can overflow a
            // signed long. With number 4 and a range starting at 10, id 12 gets agent number 6.
            uint64_t n = number + ((uint64_t)j - (uint64_t)first);
            if (n > 255) break;
            busIdMap[j] = {1, (uint8_t)processor, (uint8_t)n};
            (processor ? cpuBusId : ioBusId)[n] = (uint8_t)j;
        }
        uint64_t count = (uint64_t)last - (uint64_t)first + 1; // 0: all 2^64 longs
        // The running number stops at 256, which is enough to keep later ids out of the byte-sized
        // tables and prevents wrapping back to small numbers.
        number = count == 0 || count > 256 ? 256 : std::min<uint64_t>(number + count, 256);
    }
}

// Without the count tag the present regions stay. Otherwise the count is checked against the limit
// and the remaining tags before anything is allocated, so the loop below cannot run past the tag
// list.
void VuxoHeader::readRegions()
{
    int t = findtag("Number I/O Regions");
    if (t < 0) return;
    int count = atoi(tags[t].value);
    // The regions are the tags directly after the count; a count beyond the list is out of range.
    if (count < 0 || count > VUXO_MAX_IO_REGIONS || count > numTags - t - 1)
        fail("Number of I/O Regions (%d) out of range.\n", count);
    delete[] ioRegions;
    ioRegions = new VuxoIORegion[count ? count : 1];
    numIORegions = count;
    for (int i = 0; i < count; i++) {
        VuxoTag &tag = tags[t + 1 + i];
        if (strcmp(tag.name, "I/O Region") != 0)
            fail("12: Encountered tag '%s', not 'I/O Region'.\n", tag.name);
        const char *dash = strchr(tag.value, '-');
        if (!dash) fail("Format of 'I/O Region' value should be 0000000000000000-0000000000000000.\n");
        // Parsing in base 16 stops at the dash, so the same string yields the start here and the
        // end from behind the dash.
        ioRegions[i].start = strtoull(tag.value, nullptr, 16);
        ioRegions[i].end = strtoull(dash + 1, nullptr, 16);
    }
}

// There is no rollback: after -1, the fields read before the refusal already hold the new header's
// values.
int VuxoHeader::interpretTags()
{
    try {
        readTags();
    } catch (const HeaderRefused &) {
        return -1;
    }
    return 0;
}

void VuxoHeader::readTags()
{
    int t;
    // Replaces a string only if its tag exists, so a header without, say, a Date tag keeps the
    // earlier date.
    auto copy = [&](const char *name, char *&into) {
        int at = findtag(name);
        if (at < 0) return;
        delete[] into;
        into = dupstr(tags[at].value);
    };
    copy("Version", version);
    copy("Date", date);
    copy("Time", time);
    if ((t = findtag("CPU/Bus Clk")) >= 0) {
        const char *colon = strchr(tags[t].value, ':');
        if (colon) {
            cpuClock = atoi(tags[t].value);
            busClock = atoi(colon + 1);
        }
    }
    if ((t = findtag("Trace Length")) >= 0) traceLength = strtoull(tags[t].value, nullptr, 10);
    if ((t = findtag("Trace Bus Cyc")) >= 0) {
        const char *v = tags[t].value;
        // A count in exponent form goes through strtod, because strtoull would stop at the first
        // character that is no digit and read "1.5e9" as 1.
        busCycles = strpbrk(v, "eE") ? (uint64_t)strtod(v, nullptr) : strtoull(v, nullptr, 10);
    }

    if ((t = findtag("Trace Rec Len")) < 0) fail("Vuxo: 'Trace Rec Len' tag is required.\n");
    recordLength = atoi(tags[t].value);
    // Records are read and written in a buffer of at most 120 bytes.
    if (recordLength < 1 || recordLength > VUXO_MAX_RECORD_LENGTH)
        fail("Vuxo: 'Trace Rec Len' (%d) must be 1 to %d.\n", recordLength, VUXO_MAX_RECORD_LENGTH);
    magicCompareLength = recordLength < 4 ? recordLength : 4;

    if ((t = findtag("CPU I/O Byte")) >= 0) {
        setField(busIdField, "CPU I/O Byte", false);
        // The thread bits share the byte of the bus id, but the field counts as present only once
        // a Thread Mask tag is found below.
        threadField.firstByte = threadField.lastByte = busIdField.firstByte;
    }
    if ((t = findtag("CPU I/O Mask")) >= 0) busIdField.setmask(strtoul(tags[t].value, nullptr, 0));
    if ((t = findtag("Thread Mask")) >= 0) {
        threadField.setmask(strtoul(tags[t].value, nullptr, 0));
        threadField.present = 1;
    }
    setField(typeField, "Type Byte", false);
    if ((t = findtag("Type Mask")) >= 0) typeField.setmask(strtoul(tags[t].value, nullptr, 0));
    setField(lengthField, "Length Byte", false);
    if ((t = findtag("Length Mask")) >= 0) lengthField.setmask(strtoul(tags[t].value, nullptr, 0));
    setField(addressField, "Address Bytes", true);
    setField(statusField, "Status Bytes", true);
    setField(dTimeField, "dTime Bytes", true);
    setField(dTagField, "DTag Bytes", true);

    // A field is decoded with at most eight byte operations inside the record.
    const struct {
        VuxoField *field;
        const char *name;
    } fields[] = {{&busIdField, "CPU I/O Byte"},    {&threadField, "Thread Mask"},
                  {&typeField, "Type Byte"},        {&lengthField, "Length Byte"},
                  {&addressField, "Address Bytes"}, {&statusField, "Status Bytes"},
                  {&dTimeField, "dTime Bytes"},     {&dTagField, "DTag Bytes"}};
    for (const auto &f : fields) {
        const VuxoField &v = *f.field;
        // Absent fields are skipped, since their default bytes of -1 would fail the test. In a
        // 13-byte record "5-12" passes: 12 is below 13, and 12 - 5 = 7 is below 8.
        if (v.present && (v.firstByte < 0 || v.lastByte >= recordLength || v.lastByte < v.firstByte ||
                          v.lastByte - v.firstByte >= 8))
            fail("Vuxo: '%s' places bytes %d-%d outside the %d-byte record.\n", f.name, v.firstByte,
                 v.lastByte, recordLength);
    }

    readIds("CPU ID", true);
    readIds("I/O ID", false);
    readRegions();
}

// Replaces the line with the given match, counted from 0, or appends a line if there is none. The
// name may match anywhere before a '#', so in the text built by minimal, occurrence 0 of "I/O
// Region" is the "Number I/O Regions" line and 1 is the region itself. Only the text changes; tags
// and layout need interpretHbuf and interpretTags again.
int VuxoHeader::changeHeaderField(const char *name, int occurrence, char *value)
{
    // Built before the old buffer is released, so value may point into the header's own text.
    std::string line = std::string(name) + ": " + value + "\n";
    std::string current = text ? std::string(text, strnlen(text, headerLength)) : std::string();
    size_t target = std::string::npos;
    size_t from = 0;
    for (int seen = 0;;) {
        size_t match = current.find(name, from);
        if (match == std::string::npos) break;
        from = match + 1;
        size_t p = match;
        bool comment = false;
        // Walks back to the line start; a '#' on the way means the match lies in a comment and
        // does not count.
        while (p > 0 && current[p - 1] != '\n')
            if (current[--p] == '#') comment = true;
        if (comment) continue;
        if (seen++ == occurrence) {
            target = match;
            break;
        }
    }
    if (target != std::string::npos) {
        size_t start = current.rfind('\n', target);
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = current.find('\n', target);
        end = end == std::string::npos ? current.size() : end + 1;
        current.replace(start, end - start, line);
    } else {
        if (!current.empty() && current.back() != '\n') current += '\n';
        current += line;
    }
    // The extra byte keeps at least one zero behind the text. A new buffer gets 1024 spare bytes
    // so that further small changes fit without another allocation.
    if (current.size() + 1 > headerLength) {
        uint32_t size = (uint32_t)current.size() + 1024;
        delete[] text;
        text = new char[size]();
        headerLength = size;
    } else {
        // Clearing first removes the tail of a longer old text, which would otherwise be parsed
        // and summed with the new one.
        memset(text, 0, headerLength);
    }
    memcpy(text, current.data(), current.size());
    return 0;
}

int VuxoHeader::minimal(char *newText)
{
    setText(newText, (uint32_t)strlen(newText) + 1);
    interpretHbuf();
    return interpretTags();
}

// Writes a complete header text and parses it through the other overload, so the layout comes from
// the tags as it does for a header that was read. The Trace Length line uses the current
// traceLength, which must therefore be set before the call.
void VuxoHeader::minimal(int cpus, char *extra, double cpi, double util, int newCpuClock, int newBusClock)
{
    cpuClock = newCpuClock;
    busClock = newBusClock;
    char clock[32], day[32];
    time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(clock, sizeof clock, "%T", &local);
    strftime(day, sizeof day, "%m/%d/%Y", &local);

    // CPUs take bus ids 0 to cpus - 1 and the I/O agent takes id cpus. Up to 14 CPUs the ids fit
    // in four bits, so id and type share byte 0 and a record has 1 + 1 + 2 + 8 = 12 bytes. The
    // wide layout gives the type its own byte, which makes 13.
    bool wide = cpus > 14;
    const char *layout[][2] = {
        {"Trace Rec Len", wide ? "13" : "12"},
        {"CPU I/O Byte", "0"},
        {"CPU I/O Mask", wide ? "0xFF" : "0x0F"},
        {"Type Byte", wide ? "1" : "0"},
        {"Type Mask", wide ? "0xFF" : "0xF0"},
        {"Length Byte", wide ? "2" : "1"},
        {"Length Mask", "0xFF"},
        {"dTime Bytes", wide ? "3-4" : "2-3"},
        {"Address Bytes", wide ? "5-12" : "4-11"},
    };
    std::string out;
    char line[256];
    auto add = [&](const char *format, auto... args) {
        snprintf(line, sizeof line, format, args...);
        out += line;
        out += '\n';
    };
    // The checksum line has to be first, because computeChecksum and write treat the first line as
    // the one to leave out and replace.
    out += "Checksum: 00000000\nVersion: 1.0\n";
    add("CPU/Bus Clk: %d:%d", newCpuClock, newBusClock);
    add("Time: %s", clock);
    add("Date: %s", day);
    add("Description: Probably converted from pellix (VuxoHeader::minimal(%d))", cpus);
    add("Trace Length: %ld", (long)traceLength);
    for (const auto &row : layout)
        add("%s: %s", row[0], row[1]);
    add("Number CPUs: %d", cpus);
    add("CPU ID: %d-%d", 0, cpus - 1);
    out += "Number I/Os: 1\n";
    add("I/O ID: %d", cpus);
    out += "Number I/O Regions: 1\nI/O Region: 0000002000000000-ffffffffffffffff  # Kelsor I/O region\n";
    if (cpi != 0) add("CPU CPI: %.3f", cpi);
    if (util != 0) add("CPU Utilization: %.3f", util);
    if (extra) out += extra;
    // The caller's extra text comes last, so a cut at this limit falls there and not in the tags
    // above.
    if (out.size() > 10240) out.resize(10240);
    minimal(out.data());
}

// Leaving out the first line means the stored checksum does not affect its own value. Zero padding
// adds nothing, so the sum is the same however far the header is padded. The cast keeps bytes
// above 127 from counting as negative.
uint32_t VuxoHeader::computeChecksum() const
{
    if (!text) return 0;
    const char *nl = (const char *)memchr(text, '\n', headerLength);
    if (!nl) return 0;
    uint32_t sum = 0;
    for (const char *p = nl + 1; p < text + headerLength; p++)
        sum += (uint8_t)*p;
    return sum;
}

// The closing line is the one Vuxoz_load_file searches for when it skips the header of a text
// trace, so the two must change together.
void VuxoHeader::print(FILE *out)
{
    fprintf(out, "Vuxo Header:\n");
    fprintf(out, "Header length: %d  header checksum: 0x%08X\n", (int)headerLength, (unsigned)headerChecksum);
    fprintf(out, "CPU:BUS ratio: %d:%d\n", cpuClock, busClock);
    fprintf(out, "%ld trace records, record size: %d bytes, total bus cycles: %ld\n", (long)traceLength,
            recordLength, (long)busCycles);
    fprintf(out, "trace bytes: %ld  trace checksum: 0x%08X\n", (long)dataLength, dataChecksum);
    fprintf(out, "Busid map:\n");
    for (int id = 0; id < 256; id++)
        if (busIdMap[id].used)
            fprintf(out, " %d: %s id %d\n", id, busIdMap[id].processor ? "CPU" : "I/O", busIdMap[id].index);
    fprintf(out, "CPU map:\n");
    for (int p = 0; p < 256; p++)
        if (cpuBusId[p] != 255) fprintf(out, " CPU %d: busid %d\n", p, cpuBusId[p]);
    fprintf(out, "I/O map:\n");
    for (int q = 0; q < 256; q++)
        if (ioBusId[q] != 255) fprintf(out, " I/O %d: busid %d\n", q, ioBusId[q]);
    fprintf(out, "Raw header:\n%.*s\n", (int)strnlen(text ? text : "", headerLength), text ? text : "");
    fprintf(out, "End Vuxo Header.\n");
}

// Returns 0 on success and 1 on failure. A positive oldSpace asks for a header section of exactly
// that size, so that it can replace an existing one without moving the data behind it; otherwise
// fresh padding is added. The stated length covers the checksum line, the body and the padding,
// but neither the two lines before them nor the 12 bytes after.
int VuxoHeader::write(FILE *out, int oldSpace)
{
    fflush(out);
    const char *nl = text ? (const char *)memchr(text, '\n', headerLength) : nullptr;
    // Without a line feed there is no checksum line to replace, and no tag line to keep.
    if (!nl) {
        fprintf(stderr, "Vuxo: header text has no lines to write.\n");
        return 1;
    }
    const char *body = nl + 1;
    size_t avail = (size_t)(text + headerLength - body);
    size_t n = avail;
    while (n > 0 && body[n - 1] == 0)
        n--;
    char checkLine[32];
    int lineLength = snprintf(checkLine, sizeof checkLine, "Checksum: 0x%08X\n", computeChecksum());
    // The checksum line has 21 characters, so a body of 279 bytes needs 300. With an old space of
    // 2348 that leaves 2048 bytes of padding.
    long need = lineLength + (long)n;
    long padding;
    if (oldSpace <= 0) {
        padding = VUXO_FRESH_PADDING;
    } else {
        // Checked before any output, so a header that does not fit leaves the old section as it
        // was.
        if (need > oldSpace) {
            fprintf(stderr, "Vuxo: header is too large (%d) to fit in old space (%d).\n", (int)need, oldSpace);
            return 1;
        }
        padding = oldSpace - need;
    }
    fprintf(out, "Vuxo\nHeaderLength: 0x%08X\n%s", (unsigned)(need + padding), checkLine);

    auto put = [&](const void *bytes, size_t size) {
        size_t wrote = size ? fwrite(bytes, 1, size, out) : 0;
        if (wrote == size) return true;
        fprintf(stderr, "Error writing Vuxo header. (wrote %d of %d bytes)\n", (int)wrote, (int)size);
        return false;
    };
    if (!put(body, n)) return 1;
    static const char zeros[VUXO_FRESH_PADDING] = {};
    // An old space can need more padding than the zero block holds, so it is written in pieces:
    // 5000 bytes go out as 2048, 2048 and 904.
    for (long left = padding; left > 0;) {
        size_t chunk = left > (long)sizeof zeros ? sizeof zeros : (size_t)left;
        if (!put(zeros, chunk)) return 1;
        left -= (long)chunk;
    }
    uint8_t words[12];
    // The data length and data checksum follow the padding as 8 and 4 big-endian bytes,
    // independent of the host's byte order.
    put_be(words, dataLength, 8);
    put_be(words + 8, dataChecksum, 4);
    if (!put(words, 8) || !put(words + 8, 4)) return 1;
    fflush(out);
    return 0;
}
