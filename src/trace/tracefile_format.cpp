// The binary trace format: the byte source with pushback, header sections, records decoded and
// encoded by the header's field layout, printing, the in-place header fix-up, and the table of
// open traces.
#include "trace/tracefile_format.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Turns a byte stream of traces into TraceRecord values and back, using the field positions that
// each header supplies. A stream is recognised by its first bytes, then readHeader parses a header
// and makes it current, and readRecord decodes records against it until another header appears in
// the data. All parsing goes through readBytes, which serves pushed-back bytes before the file, so
// a record that proves to be a header can be read again. Writing adds up totals that fixupHeader
// later puts into the header. A small table gives callers slot numbers for open traces.
const char *const VuxoFormat::vuxo_string = "Vuxo";

namespace
{
const char *const typeNames[] = {
    "V_NULL",    "V_ICBI",          "V_D_LOAD",         "V_STORE", "V_LARX",
    "V_STCX",    "V_LOAD_NONCACHE", "V_STORE_NONCACHE", "V_DCBZ",  "V_DCBF",
    "V_DCBST",   "V_LOAD_MMIO",     "V_STORE_MMIO",     "V_EIEIO", "V_TLBIE",
    "V_TLBSYNC", "V_I_LOAD",        "V_L2PREFETCH",     "V_DCBT",
};

// Joins the field's bytes with the most significant first, then applies mask and shift. Bytes 0x12
// 0x34 with mask 0x0ff0 and shift 4 give 0x1234, then 0x0230, then 0x23. A zero mask means that
// the bytes are taken whole, with no shift.
uint64_t get_field(const uint8_t *record, const VuxoField &field)
{
    uint64_t value = 0;
    for (int i = field.firstByte; i <= field.lastByte; i++)
        value = value << 8 | record[i];
    return field.mask ? (value & field.mask) >> field.shift : value;
}

void put_field(uint8_t *record, const VuxoField &field, uint64_t value)
{
    if (!field.present) return;
    value <<= field.shift;
    for (int i = field.firstByte; i <= field.lastByte; i++) {
        int bit = 8 * (field.lastByte - i);
        uint8_t byte = (uint8_t)(value >> bit);
        // Only the bits under the mask are replaced, so fields may share a byte. Writing 0x23 with
        // mask 0x0ff0 and shift 4 puts 0x02 into the low half of the first byte and 0x30 into the
        // high half of the second; the other halves keep their bits.
        uint8_t select = field.mask ? (uint8_t)(field.mask >> bit) : 0xff;
        record[i] = (uint8_t)((record[i] & ~select) | (byte & select));
    }
}

uint64_t get_be(const uint8_t *bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; i++)
        value = value << 8 | bytes[i];
    return value;
}

// Slots 0 to tracesOpened - 1 are filled without gaps, and a slot number is the handle callers
// use. Nothing here locks, so calls from several threads need outside ordering.
VuxoFormat *openTraces[VUXO_MAX_TRACES];
int tracesOpened = 0;
} // namespace

const char *Vuxo_type_name(unsigned type, char *buffer, size_t size)
{
    // A known type returns a fixed string and leaves the buffer untouched, so callers must use the
    // returned pointer. The table covers 0 to 18; type 19 gives "V_UNK (19)".
    if (type < sizeof typeNames / sizeof typeNames[0]) return typeNames[type];
    snprintf(buffer, size, "V_UNK (%d)", type);
    return buffer;
}

double TraceFormat::getBusRatio(int *cpu, int *bus)
{
    if (cpu) *cpu = 0;
    if (bus) *bus = 0;
    return 0;
}

// The stream is only borrowed and its header is still unread on return. The caller owns the new
// format.
TraceFormat *TraceFormat::getFormat(FILE *stream)
{
    if (!VuxoFormat::sniff(stream)) return nullptr;
    auto *format = new VuxoFormat;
    format->file = stream;
    return format;
}

int VuxoFormat::sniff(FILE *stream)
{
    int got[4];
    int n = 0;
    size_t magic = strlen(vuxo_string);
    while ((size_t)n < magic) {
        int c = fgetc(stream);
        if (c == EOF) break;
        got[n++] = c;
        // Reading stops at the first wrong byte, so no more is taken from the stream than has to
        // be put back.
        if (c != (uint8_t)vuxo_string[n - 1]) break;
    }
    // The count alone is not enough, because a wrong fourth byte also makes it 4. On an empty
    // stream the first test fails and got[-1] is not read.
    bool match = (size_t)n == magic && got[n - 1] == (uint8_t)vuxo_string[n - 1];
    // Bytes go back in reverse order so that the next read sees them as they were. Standard C
    // promises only one byte of pushback, hence the check on each call.
    for (int i = n - 1; i >= 0; i--) {
        int result = ungetc(got[i], stream);
        if (result == EOF) {
            fprintf(stderr, "ungetc(buf[%d],fp) returned %d\n", i, result);
            exit(1);
        }
    }
    return match ? 1 : 0;
}

VuxoFormat::~VuxoFormat()
{
    delete[] pushback;
}

// Takes what it can from the pushback buffer and the rest from the file, so one read may span
// both. A result below count means that the input ended or failed.
size_t VuxoFormat::readBytes(uint8_t *into, size_t count)
{
    size_t got = 0;
    if (pushback) {
        size_t left = (size_t)(pushbackLength - pushbackPos);
        got = left < count ? left : count;
        memcpy(into, pushback + pushbackPos, got);
        pushbackPos += (int32_t)got;
        if (pushbackPos >= pushbackLength) {
            delete[] pushback;
            pushback = nullptr;
            pushbackLength = 0;
            pushbackPos = -1;
        }
    }
    if (got < count && file) got += fread(into + got, 1, count - got, file);
    return got;
}

// Places the bytes in front of any still waiting, so they are the next to be read. The old
// remainder is copied before its buffer is freed.
void VuxoFormat::unread(const uint8_t *bytes, size_t count)
{
    size_t left = pushback ? (size_t)(pushbackLength - pushbackPos) : 0;
    auto *buffer = new uint8_t[count + left];
    memcpy(buffer, bytes, count);
    if (left) memcpy(buffer + count, pushback + pushbackPos, left);
    delete[] pushback;
    pushback = buffer;
    pushbackLength = (int32_t)(count + left);
    pushbackPos = 0;
}

// Reads byte by byte so that nothing after the newline is consumed. The newline is kept, a line
// longer than size - 1 is returned in pieces, and 0 means that no input was left.
int VuxoFormat::readLine(char *line, int size)
{
    int n = 0;
    while (n < size - 1) {
        uint8_t c;
        if (readBytes(&c, 1) != 1) break;
        line[n++] = (char)c;
        if (c == '\n') break;
    }
    line[n] = 0;
    return n;
}

void VuxoFormat::copy(const void *bytes, size_t count)
{
    if (copyFile && count) fwrite(bytes, 1, count, copyFile);
}

TraceHeader *VuxoFormat::newHeader()
{
    auto *header = new VuxoHeader;
    addHeader(header);
    return header;
}

// The list keeps headers in reading order for printHeaders, and the newest one becomes the layout
// used for records.
void VuxoFormat::addHeader(VuxoHeader *header)
{
    if (!firstHeader) {
        firstHeader = header;
    } else {
        VuxoHeader *last = firstHeader;
        while (last->next)
            last = last->next;
        last->next = header;
    }
    currentHeader = header;
}

// Expects the magic line, a HeaderLength line, that many bytes of text, an 8-byte data length and
// a 4-byte data checksum. The header joins the list only after everything has parsed, so a failure
// leaves currentHeader as it was. Bytes are copied to copyFile as they are read, even when the
// header is then rejected.
TraceHeader *VuxoFormat::readHeader()
{
    auto *h = new VuxoHeader;
    auto fail = [&]() -> TraceHeader * {
        delete h;
        return nullptr;
    };
    char line[100];
    errno = 0;
    int got = readLine(line, sizeof line);
    if (got == 0) {
        fprintf(stderr, "Can't read start of Vuxo header.\n");
        fprintf(stderr, "fread: %s\n", strerror(errno));
        return fail();
    }
    copy(line, (size_t)got);
    if (strcmp(line, "Vuxo\n") != 0) {
        fprintf(stderr, "VuxoFormat::readHeader: expected 'Vuxo\\n' but got '%s'.\n", line);
        return fail();
    }
    got = readLine(line, sizeof line);
    if (got == 0) return fail();
    copy(line, (size_t)got);
    if (strncmp(line, "HeaderLength:", 13) != 0) {
        fprintf(stderr, "VuxoFormat: Missing HeaderLength: got '%s'\n", line);
        return fail();
    }
    // The length is hexadecimal: "HeaderLength:400" announces 1024 bytes of text.
    uint32_t length = (uint32_t)strtoul(line + 13, nullptr, 16);
    h->text = new (std::nothrow) char[length ? length : 1];
    if (!h->text) {
        fprintf(stderr, "new failed in VuxoFormat::readHeader (%d)\n", (int)length);
        return fail();
    }
    h->headerLength = length;
    size_t have = readBytes((uint8_t *)h->text, length);
    copy(h->text, have);
    if (have < length) {
        fprintf(stderr, "Read header failed in VuxoFormat::readHeader. Got only %d of %d bytes.\n", (int)have,
                (int)length);
        return fail();
    }
    uint8_t words[12];
    have = readBytes(words, 8);
    copy(words, have);
    if (have < 8) {
        fprintf(stderr, "VuxoFormat::readHeader failed to read 8 bytes of trace data length.\n");
        return fail();
    }
    // Both binary numbers are stored with the most significant byte first; the bytes 00 00 01 00
    // mean 256.
    h->dataLength = get_be(words, 8);
    have = readBytes(words + 8, 4);
    copy(words + 8, have);
    if (have < 4) {
        fprintf(stderr, "VuxoFormat::readHeader failed to read 4 bytes of trace data checksum.\n");
        return fail();
    }
    h->dataChecksum = (uint32_t)get_be(words + 8, 4);

    if (length < 9 || strncmp(h->text, "Checksum:", 9) != 0) {
        fprintf(stderr, "VuxoFormat: Missing Checksum:.\n");
        return fail();
    }
    // The header text need not end in a zero byte, so the digits are copied into a string that
    // does before strtoul scans them.
    std::string stored(h->text + 9, strnlen(h->text + 9, length - 9));
    h->headerChecksum = (int32_t)strtoul(stored.c_str(), nullptr, 16);
    if (!memchr(h->text, '\n', length)) {
        fprintf(stderr, "Malformed Vuxo header (no newlines found)\n");
        return fail();
    }
    uint32_t computed = h->computeChecksum();
    // A stored checksum of 0 switches the comparison off, and a mismatch only prints a warning;
    // the header is still used.
    if (h->headerChecksum != 0 && (uint32_t)h->headerChecksum != computed)
        fprintf(stderr, "Vuxoz header checksum mismatch: file 0x%08X != computed 0x%08X\n",
                (unsigned)h->headerChecksum, computed);
    h->interpretHbuf();
    if (h->interpretTags() < 0) return fail();
    // Records without a time field share the trace's bus cycles evenly. 1000 cycles over 400
    // records give 2.5 each, which readRecord turns into whole steps.
    if (!h->dTimeField.present && h->busCycles && h->traceLength) {
        h->dTimePerRecord = (double)h->busCycles / (double)h->traceLength;
        h->dTimeAccumulated = 0;
        h->dTimeEmitted = 0;
    }
    addHeader(h);
    return h;
}

// Returns 0 with a decoded record, or 1 when there is no header or too few bytes remain. A field
// missing from the layout stays 0 and, if it has a valid flag, leaves that flag clear.
int VuxoFormat::readRecord(TraceRecord &rec)
{
    // The upper five mark bits belong to the caller and survive the clearing of the record.
    uint8_t keep = rec.markFlags & TREC_CALLER_MARKS;
    memset(&rec, 0, sizeof rec);
    rec.markFlags = keep;
    VuxoHeader *h = header();
    if (!h) return 1;
    uint8_t record[VUXO_MAX_RECORD_LENGTH];
    size_t length = (size_t)h->recordLength;
    if (readBytes(record, length) < length) return 1;
    if (memcmp(record, vuxo_string, (size_t)h->magicCompareLength) == 0) {
        // The bytes just read are the start of a header, so they go back for readHeader to parse
        // from its first line.
        unread(record, length);
        // An embedded header that cannot be read leaves the previous one in force.
        if (readHeader()) rec.markFlags |= TREC_NEW_TRACE;
        // The new header may set another record length, so both pointer and length are fetched
        // again before reading.
        h = header();
        length = (size_t)h->recordLength;
        if (readBytes(record, length) < length) return 1;
    }
    // Copying waits until here because readHeader copies header bytes itself; an earlier copy
    // would write the start of an embedded header twice.
    copy(record, length);

    if (h->busIdField.present) {
        uint64_t id = get_field(record, h->busIdField);
        // An ID above 255 or without a map entry sets neither valid flag, and processor and ioId
        // stay 0.
        if (id < 256 && h->busIdMap[id].used) {
            if (h->busIdMap[id].processor) {
                rec.processor = h->busIdMap[id].index;
                rec.validFlags |= TREC_PROCESSOR_VALID;
            } else {
                rec.ioId = h->busIdMap[id].index;
                rec.validFlags |= TREC_IOID_VALID;
            }
        }
    }
    if (h->threadField.present) {
        rec.thread = (uint8_t)get_field(record, h->threadField);
        rec.validFlags |= TREC_THREAD_VALID;
    }
    if (h->typeField.present) rec.type = (uint8_t)get_field(record, h->typeField);
    if (h->lengthField.present) rec.length = (uint8_t)get_field(record, h->lengthField);
    if (h->statusField.present) {
        rec.status = (uint32_t)get_field(record, h->statusField);
        rec.validFlags |= TREC_STATUS_VALID;
    }
    if (h->addressField.present) {
        rec.address = get_field(record, h->addressField);
        rec.validFlags |= TREC_ADDRESS_VALID;
        // Region bounds are inclusive at both ends, and one match is enough.
        for (int i = 0; i < h->numIORegions; i++)
            if (h->ioRegions[i].start <= rec.address && rec.address <= h->ioRegions[i].end) {
                rec.markFlags |= TREC_MMIO;
                break;
            }
    }
    if (h->dTimeField.present) {
        rec.dTime = (uint16_t)get_field(record, h->dTimeField);
    } else {
        h->dTimeAccumulated += h->dTimePerRecord;
        // Emits the whole cycles reached so far minus those already given out, so fractions carry
        // over. At 2.5 per record the running sum is 2.5, 5, 7.5, 10 and the records get 2, 3, 2,
        // 3.
        rec.dTime = (uint16_t)((uint64_t)h->dTimeAccumulated - h->dTimeEmitted);
        h->dTimeEmitted += rec.dTime;
    }
    rec.markFlags |= TREC_DTIME_VALID;
    if (h->dTagField.present) {
        rec.dTag = (uint8_t)get_field(record, h->dTagField);
        rec.validFlags |= TREC_DTAG_VALID;
    }
    return 0;
}

// Needs a current header, from readHeader or newHeader, for the layout. Returns 0 on success; when
// the write fails it returns 1 and the totals stay unchanged.
int VuxoFormat::writeRecord(TraceRecord &rec)
{
    VuxoHeader *h = header();
    if (!h || !file) return 1;
    uint8_t record[VUXO_MAX_RECORD_LENGTH] = {};
    // A record with neither a valid processor nor a valid I/O ID gets a bus ID of all ones.
    uint64_t busId = ~0ull;
    if (rec.validFlags & TREC_PROCESSOR_VALID)
        busId = h->cpuBusId[rec.processor];
    else if (rec.validFlags & TREC_IOID_VALID)
        busId = h->ioBusId[rec.ioId];
    put_field(record, h->busIdField, busId);
    if (rec.validFlags & TREC_THREAD_VALID) put_field(record, h->threadField, rec.thread);
    put_field(record, h->typeField, rec.type);
    put_field(record, h->lengthField, rec.length);
    put_field(record, h->addressField, rec.address);
    put_field(record, h->statusField, rec.status);
    put_field(record, h->dTimeField, rec.dTime);
    put_field(record, h->dTagField, rec.dTag);
    size_t length = (size_t)h->recordLength;
    if (fwrite(record, length, 1, file) != 1) return 1;
    if (h->dTimeField.present) busCyclesWritten += rec.dTime;
    // The checksum is the plain sum of the record bytes, wrapping at 32 bits, the same sum that
    // fixupHeader can compute from the file.
    for (size_t i = 0; i < length; i++)
        dataChecksum += record[i];
    recordsWritten++;
    return 0;
}

void VuxoFormat::printRecord(FILE *out, TraceRecord &rec)
{
    if (rec.markFlags & TREC_NEW_TRACE) fprintf(out, "-------------------- new trace --------------------\n");
    char unknown[32];
    fprintf(out, "A: 0x%016lX Len: %3d TType: %2d (%-16s)", (unsigned long)rec.address, rec.length, rec.type,
            Vuxo_type_name(rec.type, unknown, sizeof unknown));
    if (rec.validFlags & TREC_DTAG_VALID) fprintf(out, " DTag: 0x%02X", rec.dTag);
    if (rec.validFlags & TREC_PROCESSOR_VALID) fprintf(out, " Proc: %2d", rec.processor);
    if (rec.validFlags & TREC_THREAD_VALID) fprintf(out, " Thread: %d", rec.thread);
    if (rec.validFlags & TREC_IOID_VALID) fprintf(out, " I/OP: %2d", rec.ioId);
    if (rec.markFlags & TREC_DTIME_VALID) fprintf(out, " Dt: %5d", rec.dTime);
    if (rec.validFlags & TREC_STATUS_VALID) fprintf(out, " Stat: 0x%08X", rec.status);
    if (rec.markFlags & TREC_MMIO) fprintf(out, " MMIO");
    fprintf(out, "\n");
}

void VuxoFormat::printHeaders(FILE *out)
{
    int count = 0;
    for (VuxoHeader *h = firstHeader; h; h = h->next)
        count++;
    int n = 0;
    for (VuxoHeader *h = firstHeader; h; h = h->next) {
        fprintf(out, "========= Vuxo header %d of %d =========\n", ++n, count);
        if (!h->text) continue;
        // Text without a closing zero byte is written by length. Otherwise fputs stops at the
        // first zero and leaves out any padding after it.
        if (h->headerLength && h->text[h->headerLength - 1] != 0)
            fwrite(h->text, 1, h->headerLength, out);
        else
            fputs(h->text, out);
    }
    fprintf(out, "=========\n");
}

double VuxoFormat::getIPC()
{
    VuxoHeader *h = header();
    int t = h ? h->findtag("CPU CPI") : -1;
    if (t < 0) return 0;
    double sum = 0;
    int count = 0;
    // Averages the reciprocals of adjacent "CPU CPI" tags: values 2 and 4 give (0.5 + 0.25) / 2 =
    // 0.375. Tags of that name further on, after a different one, are not counted.
    for (; t < h->numTags && strcmp(h->tags[t].name, "CPU CPI") == 0; t++, count++)
        sum += 1.0 / strtod(h->tags[t].value, nullptr);
    return sum / count;
}

double VuxoFormat::getUtil()
{
    VuxoHeader *h = header();
    int t = h ? h->findtag("CPU Utilization") : -1;
    // The tag holds a percentage, so 85 becomes 0.85; without the tag full utilisation is assumed.
    return t < 0 ? 1.0 : strtod(h->tags[t].value, nullptr) / 100.0;
}

double VuxoFormat::getBusRatio(int *cpu, int *bus)
{
    VuxoHeader *h = header();
    if (!h) return TraceFormat::getBusRatio(cpu, bus);
    if (cpu) *cpu = h->cpuClock;
    if (bus) *bus = h->busClock;
    // The cast keeps the fraction, so clocks 5 and 2 give 2.5, and a bus clock of 0 gives 0
    // instead of a division by zero.
    return h->busClock ? (double)h->cpuClock / h->busClock : 0;
}

namespace
{
// Lets the user edit the header text in $EDITOR (vi by default) through a temporary file; 0 when the
// edited text was read back and interpreted, 1 otherwise (the reason on standard error).
int editHeader(VuxoHeader *h)
{
    char path[] = "/tmp/VuxozXXXXXX";
    int fd = mkstemp(path);
    FILE *tmp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!tmp) {
        fprintf(stderr, "Can't open temporary file %s.\n%s\n", path, strerror(errno));
        if (fd >= 0) {
            close(fd);
            unlink(path);
        }
        return 1;
    }
    bool written = fwrite(h->text, 1, h->headerLength, tmp) == h->headerLength;
    fclose(tmp);
    if (!written) {
        fprintf(stderr, "Can't write to temporary file: %s\n", path);
        unlink(path);
        return 1;
    }
    const char *editor = getenv("EDITOR");
    // The command runs through the shell, so EDITOR may contain options as well as a program name.
    std::string command = std::string(editor ? editor : "vi") + " " + path;
    if (system(command.c_str()) == -1) fprintf(stderr, "Can't run %s\n", command.c_str());
    // The file is opened again by name because an editor may replace it rather than rewrite it.
    // Once open it can be unlinked: the data stay readable until fclose, and no later return has
    // to remove it.
    tmp = fopen(path, "r");
    unlink(path);
    if (!tmp) {
        fprintf(stderr, "Can't re-open temporary file %s.\n%s\n", path, strerror(errno));
        return 1;
    }
    fseek(tmp, 0, SEEK_END);
    long size = ftell(tmp);
    rewind(tmp);
    // setText takes a 32-bit length, so a size that would not fit is refused before the cast.
    if (size < 0 || size > (long)UINT32_MAX - 1) {
        fprintf(stderr, "Can't size the edited header file %s.\n", path);
        fclose(tmp);
        return 1;
    }
    std::string edited((size_t)size, '\0');
    size_t got = fread(edited.data(), 1, (size_t)size, tmp);
    fclose(tmp);
    if (got != (size_t)size) {
        fprintf(stderr, "Didn't read all of temp header file (%zu of %ld).\n", got, size);
        return 1;
    }
    // Parsed values come from the text, so both interpret steps must run again after it is
    // replaced.
    h->setText(edited.c_str(), (uint32_t)size);
    h->interpretHbuf();
    return h->interpretTags() < 0 ? 1 : 0;
}
} // namespace

// Rereads the header from the start of the file, fills in totals that were unknown when it was
// written, and writes it back at offset 0. The stream must be seekable and open for both reading
// and writing. readHeader adds another entry to the header list and makes it current. Returns 0 on
// success and 1 on failure.
int VuxoFormat::fixupHeader(int edit)
{
    // Pushed-back bytes belong to the old file position and would be read ahead of the header
    // after the seek.
    delete[] pushback;
    pushback = nullptr;
    pushbackLength = 0;
    pushbackPos = -1;
    if (!file || fseek(file, 0, SEEK_SET) != 0) return 1;
    auto *h = static_cast<VuxoHeader *>(readHeader());
    if (!h) return 1;
    // Taken before setText can change the length, so that write is told how much header text the
    // file holds now.
    int oldSpace = (int)h->headerLength;
    // With the pushback empty, the file position after readHeader is exactly where the records
    // begin.
    long dataStart = ftell(file);

    if (h->busCycles == 0 && busCyclesWritten != 0) {
        h->busCycles = busCyclesWritten;
        std::string cycles = std::to_string(busCyclesWritten);
        h->changeHeaderField("Trace Bus Cyc", 0, cycles.data());
    }
    // A checksum already in the header is kept. If it is 0, the sum gathered by writeRecord is
    // used, and if that is 0 too, the data are read back and summed.
    if (h->dataChecksum == 0) {
        if (dataChecksum == 0) {
            fseek(file, dataStart, SEEK_SET);
            uint8_t block[16384];
            size_t got;
            while ((got = fread(block, 1, sizeof block, file)) > 0)
                for (size_t i = 0; i < got; i++)
                    dataChecksum += block[i];
        }
        h->dataChecksum = dataChecksum;
    }
    fseek(file, 0, SEEK_END);
    h->dataLength = (uint64_t)(ftell(file) - dataStart);
    // Only whole records count: 1000 bytes of 16-byte records give 62.
    h->traceLength = h->recordLength ? h->dataLength / (uint64_t)h->recordLength : 0;

    std::string current(h->text, strnlen(h->text, h->headerLength));
    char lengthLine[64];
    snprintf(lengthLine, sizeof lengthLine, "\nTrace Length: %ld\n", (long)h->traceLength);
    size_t at = current.find("\nTrace Length:");
    if (at != std::string::npos) {
        // The replaced span runs from the newline before the old entry through the newline after
        // it. The new text starts and ends with a newline, so neighbouring lines stay separate.
        size_t end = current.find('\n', at + 1);
        current.replace(at, end == std::string::npos ? std::string::npos : end + 1 - at, lengthLine);
    } else if ((at = current.find("\nTrace Rec Len:")) != std::string::npos) {
        current.insert(at, lengthLine);
    }
    // The string was cut at the first zero byte, so the new text carries no old padding.
    h->setText(current.c_str(), (uint32_t)current.size());

    if (edit && editHeader(h) != 0) return 1;
    // C requires a repositioning between reading and writing on the same stream, and the header
    // starts at offset 0.
    if (fseek(file, 0, SEEK_SET) != 0) return 1;
    return h->write(file, oldSpace) == 0 ? 0 : 1;
}

// The destructor frees only the pushback buffer, so this must run before a format with headers is
// deleted. currentHeader pointed into the list and is cleared with it; readRecord then returns 1.
void VuxoFormat::releaseHeaders()
{
    while (firstHeader) {
        VuxoHeader *next = firstHeader->next;
        delete firstHeader;
        firstHeader = next;
    }
    currentHeader = nullptr;
}

int Vuxoz_strip_header(FILE *stream)
{
    // Ten slots: an eleventh trace is refused rather than written past the table.
    if (tracesOpened >= VUXO_MAX_TRACES) return -1;
    TraceFormat *format = TraceFormat::getFormat(stream);
    if (!format) {
        fprintf(stderr, "Unknown format.\n");
        return -1;
    }
    // The cast holds because getFormat creates no other kind of format.
    auto *vuxo = static_cast<VuxoFormat *>(format);
    // A recognised stream whose header cannot be read is not counted: reading records needs one.
    if (!vuxo->readHeader()) {
        delete vuxo;
        return -1;
    }
    openTraces[tracesOpened] = vuxo;
    // Returns the slot just filled and then counts it, so the first trace gets 0.
    return tracesOpened++;
}

VuxoFormat *Vuxoz_trace(int trace)
{
    return trace >= 0 && trace < tracesOpened ? openTraces[trace] : nullptr;
}

int Vuxoz_read_record_comp(uint64_t *address, int *length, int *type, int *processor, int *dTime, int trace)
{
    VuxoFormat *format = Vuxoz_trace(trace);
    if (!format) return 0;
    TraceRecord rec{};
    // The outputs are written only after a successful read. Valid flags are not passed on, so a
    // record without a known processor arrives as processor 0.
    if (format->readRecord(rec) != 0) return 0;
    *address = rec.address;
    *length = rec.length;
    *type = rec.type;
    *processor = rec.processor;
    *dTime = rec.dTime;
    return 1;
}

void Vuxoz_close_traces(void)
{
    for (int i = 0; i < tracesOpened; i++) {
        // Headers go first, while the format that holds their list still exists. The streams are
        // left open for their owners, and numbering restarts at slot 0.
        openTraces[i]->releaseHeaders();
        delete openTraces[i];
        openTraces[i] = nullptr;
    }
    tracesOpened = 0;
}
