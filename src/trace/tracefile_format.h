// Reading and writing binary bus-transaction trace files: the abstract format (TraceFormat), the
// binary format (VuxoFormat) with its pushback byte source, records decoded by the header's layout,
// back-to-back traces, printing and the in-place header fix-up; the table of open traces that the
// trace-driven traffic model reads through Vuxoz_strip_header and Vuxoz_read_record_comp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trace/tracefile_header.h"

enum : uint8_t {
    TREC_ADDRESS_VALID = 0x01,
    TREC_STATUS_VALID = 0x08,
    TREC_PROCESSOR_VALID = 0x10,
    TREC_THREAD_VALID = 0x20,
    TREC_IOID_VALID = 0x40,
    TREC_DTAG_VALID = 0x80,
};
enum : uint8_t {
    TREC_DTIME_VALID = 0x01,
    TREC_MMIO = 0x02,
    TREC_NEW_TRACE = 0x04,
    TREC_CALLER_MARKS = 0xf8,
};

struct TraceRecord {
    uint64_t address;
    uint64_t reserved0;
    uint8_t type;
    uint8_t length;
    uint16_t dTime;
    uint8_t processor;
    uint8_t thread;
    uint8_t ioId;
    uint8_t dTag;
    int32_t reserved1;
    uint32_t status;
    int32_t reserved2;
    uint8_t validFlags;
    uint8_t markFlags;
};

class TraceFormat
{
  public:
    TraceHeader *currentHeader = nullptr;
    FILE *file = nullptr;
    FILE *copyFile = nullptr;

    virtual ~TraceFormat() {}
    virtual TraceFormat *dup() { return new TraceFormat; }
    virtual TraceHeader *newHeader() { return nullptr; }
    virtual TraceHeader *readHeader() { return nullptr; }
    virtual int readRecord(TraceRecord &) { return 0; }
    virtual void printRecord(FILE *, TraceRecord &) {}
    virtual int writeRecord(TraceRecord &) { return 0; }
    virtual void printHeaders(FILE *) {}
    virtual double getIPC() { return 0; }
    virtual double getBusRatio(int *cpu, int *bus);
    virtual int formatID() { return -1; }
    virtual const char *formatName() { return "unknown"; }

    // A new format attached to the stream when its first bytes are recognised, else none.
    static TraceFormat *getFormat(FILE *stream);
};

class VuxoFormat : public TraceFormat
{
  public:
    static const char *const vuxo_string;

    uint8_t *pushback = nullptr;
    int32_t pushbackLength = 0;
    int32_t pushbackPos = -1;
    VuxoHeader *firstHeader = nullptr;
    uint32_t dataChecksum = 0;
    uint64_t recordsWritten = 0;
    uint64_t busCyclesWritten = 0;

    VuxoFormat() = default;
    ~VuxoFormat() override;
    VuxoFormat(const VuxoFormat &) = delete;
    VuxoFormat &operator=(const VuxoFormat &) = delete;

    TraceFormat *dup() override { return new VuxoFormat; }
    TraceHeader *newHeader() override;
    TraceHeader *readHeader() override;
    int readRecord(TraceRecord &rec) override;
    void printRecord(FILE *out, TraceRecord &rec) override;
    int writeRecord(TraceRecord &rec) override;
    void printHeaders(FILE *out) override;
    double getIPC() override;
    double getBusRatio(int *cpu, int *bus) override;
    int formatID() override { return 2; }
    const char *formatName() override { return vuxo_string; }

    static int sniff(FILE *stream);
    void addHeader(VuxoHeader *header);
    int fixupHeader(int edit);
    double getUtil();

    VuxoHeader *header() { return static_cast<VuxoHeader *>(currentHeader); }
    // Releases every header of the list (the format keeps them otherwise).
    void releaseHeaders();

  private:
    size_t readBytes(uint8_t *into, size_t count);
    void unread(const uint8_t *bytes, size_t count);
    int readLine(char *line, int size);
    void copy(const void *bytes, size_t count);
};

// The name of a record's transaction type ("V_D_LOAD", ..., "V_UNK (%d)").
const char *Vuxo_type_name(unsigned type, char *buffer, size_t size);

// The table of open traces: 10 slots, filled in the order the traces are opened.
enum { VUXO_MAX_TRACES = 10 };
// Opens the stream's trace in the next slot and reads its header, leaving the stream at its first
// record. Returns the slot, or -1 when the table is full or the header cannot be read (the slot
// then stays free). An unknown stream format ends the program.
extern "C" int Vuxoz_strip_header(FILE *stream);
// The next record of slot trace: 1 with the five values stored, 0 (nothing stored) at the end of
// the trace or for a slot that holds no trace.
extern "C" int Vuxoz_read_record_comp(uint64_t *address, int *length, int *type, int *processor, int *dTime,
                                      int trace);
// Releases every open trace (the streams stay with their owners).
void Vuxoz_close_traces(void);
// The format of slot trace, or none.
VuxoFormat *Vuxoz_trace(int trace);
