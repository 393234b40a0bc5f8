// The header of a binary bus-transaction trace file: its raw text, the tags parsed from it and the
// record layout derived from them (VuxoHeader), with reading of the text, rewriting of single
// lines, minimal headers, printing and writing of the header section.
#pragma once

#include <cstdint>
#include <cstdio>

// Where one record field lies: bytes firstByte (most significant) to lastByte, and an optional
// mask of the bits of that big-endian value that form the field.
struct VuxoField {
    int32_t present = 0;
    int32_t firstByte = -1;
    int32_t lastByte = -1;
    int32_t shift = 0;
    uint64_t mask = 0;

    void setmask(unsigned long newMask);
};

struct VuxoTag {
    char *name = nullptr;
    char *value = nullptr;
    int32_t ordinal = 0;

    void set(char *newName, char *newValue, int newOrdinal);
    ~VuxoTag();
};

class TraceHeader
{
  public:
    virtual void print(FILE *) {}
    virtual int write(FILE *, int) { return 0; }
    virtual ~TraceHeader() {}
};

struct VuxoBusId {
    uint8_t used;
    uint8_t processor; // set: processor, clear: I/O agent
    uint8_t index;
};

struct VuxoIORegion {
    uint64_t start;
    uint64_t end;
};

enum : int {
    VUXO_MAX_RECORD_LENGTH = 120,
    VUXO_MAX_IO_REGIONS = 10000,
    VUXO_FRESH_PADDING = 2048,
};

class VuxoHeader : public TraceHeader
{
  public:
    VuxoHeader *next = nullptr;
    uint32_t headerLength = 0;
    int32_t headerChecksum = 0;
    char *date = nullptr;
    char *time = nullptr;
    uint64_t reserved = 0;
    char *version = nullptr;
    int32_t busClock = 0;
    int32_t cpuClock = 0;
    uint64_t traceLength = 0;
    int32_t recordLength = 0;
    double dTimePerRecord = 0;
    double dTimeAccumulated = 0;
    uint64_t dTimeEmitted = 0;
    int32_t magicCompareLength = 0;
    uint64_t busCycles = 0;
    uint64_t dataLength = 0;
    uint32_t dataChecksum = 0;
    VuxoBusId busIdMap[256] = {};
    uint8_t cpuBusId[256];
    uint8_t ioBusId[256];
    int32_t numIORegions = 0;
    VuxoIORegion *ioRegions = nullptr;
    char *text = nullptr;
    int32_t numTags = 0;
    VuxoTag *tags = nullptr;
    VuxoField busIdField, threadField, typeField, statusField, lengthField, addressField, dTimeField,
        dTagField;

    VuxoHeader();
    explicit VuxoHeader(VuxoHeader *other);
    ~VuxoHeader() override;
    VuxoHeader(const VuxoHeader &) = delete;
    VuxoHeader &operator=(const VuxoHeader &) = delete;

    int findtag(const char *name);
    void interpretHbuf();
    // Derives the record layout from the tags: 0, or -1 (with the reason on standard error) when
    // a tag the layout needs is missing or out of range.
    int interpretTags();
    int changeHeaderField(const char *name, int occurrence, char *value);
    int minimal(char *newText);
    void minimal(int cpus, char *extra, double cpi, double util, int newCpuClock, int newBusClock);
    void print(FILE *out) override;
    int write(FILE *out, int oldSpace) override;

    // The header checksum of the text: the byte sum after the first line feed.
    uint32_t computeChecksum() const;
    // Replaces the text by a copy of the first length bytes of newText.
    void setText(const char *newText, uint32_t length);

  private:
    void freeTags();
    void setField(VuxoField &field, const char *tagName, bool range);
    void readTags();
    void readIds(const char *tagName, bool processor);
    void readRegions();
};

// A copy of the text in a new buffer owned by the caller (release with delete[]).
char *dupstr(const char *s);
