// PerfCoreFileInput: the driver that replays a request file, cycle by cycle, against the cache
// hierarchy through its callback. The request file's tokens and records (opcode, Request), the
// load-miss-queue entries (LMQent), stopwatches (SWinfo) and the cache-initialisation file.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <string>

#include "trace/perfcore/perfcore_if.h"

// Request opcodes and token kinds of the request and cache-initialisation files (in a namespace of
// their own: "sync" and "wait" are also C library functions).
namespace PCop
{
enum opcode : uint8_t {
    Invalid = 0,
    ifetch = 1,
    iprefetch = 2,
    dfetch = 3,
    cancel = 4,
    dprefetch = 5,
    dprefetch_trans = 6,
    dcbt = 7,
    dcbt_trans = 8,
    xlate = 9,
    larx = 10,
    stcx = 11,
    stcx_fail = 12,
    store = 13,
    ncstore = 14,
    ncload = 15,
    lwsync = 16,
    sync = 17,
    hwsync = 18,
    tlbie = 19,
    tlbie_lpm = 20,
    dcbz = 21,
    start = 22,
    delay = 23,
    wait = 24,
    wait_all = 25,
    lmq_drain = 26,
    preload = 27,
    int_const = 28,
    newline = 29,
    eieio = 30,
    Equal = 31,
    Comma = 32,
    Semicolon = 33,
    RCurly = 34,
    LCurly = 35,
    Word = 36,
    StrConst = 37,
    wait_stcxstatus = 38,
    wait_stq_empty = 39,
    reset_stopwatch = 40,
    start_stopwatch = 41,
    stop_stopwatch = 42,
    register_stopwatch = 43,
    Eof = 44,
};
} // namespace PCop
using PCop::opcode;
// The printed name of an opcode ("UNKNOWN" above Eof).
const char *opcode_name(unsigned op);

// Ports a request is issued to.
enum : int8_t {
    PORT_LSU = 1,
    PORT_STU = 2,
    PORT_IFU = 3,
    PORT_DPF = 4,
};

// One statement of a request file.
struct Request {
    uint64_t addr = ~0ull;
    uint64_t data = ~0ull;
    uint8_t size = 0;
    int8_t port : 4 = 0;
    uint8_t needsLmq : 1 = 0;
    uint8_t dataSide : 1 = 0;
    uint8_t op = PCop::Invalid;
    char traceKind = 0;
    uint8_t traceCode = 0;
    uint8_t thread : 1 = 0;
    int32_t issue = -1;
    int32_t delay = -1;
    int32_t lmqtag = -1;
    int32_t reqId = 0;
    int32_t level = -1;
    int32_t node = -1, chip = -1, core = -1;
    int32_t state = -1;
    int32_t incBits = 0;
    std::string *swTag = nullptr;
    std::string *swDesc = nullptr;

    void printme(std::ostream &out) const;
};

// One load-miss-queue entry; busy while beats is not zero.
struct LMQent {
    uint64_t addr = 0;
    uint64_t since = 0;
    int32_t reqId = -1;
    uint8_t beats : 4 = 0;
    uint8_t cancel : 1 = 0;
    uint8_t thread : 2 = 0;
    uint8_t ncload : 1 = 0;
};

struct SWinfo {
    int accumulated = 0;
    int running = 0;
    int startCycle = 0;
};

// Request numbers, shared by every request-file driver of the process.
extern int32_t nextReqId;

class PerfCoreFileInput : public PerfCoreBase
{
    friend struct FileInputTestAccess;

  public:
    PerfCoreFileInput();
    ~PerfCoreFileInput() override;
    void init(PerfCoreCB *cb, std::ostream *out, std::map<std::string, std::string> args) override;
    void cycle() override;
    void end() override;
    void report(std::ostream &out) override;

    // The request file.
    int nextToken(std::string &text);
    int64_t string2int(const std::string &text);
    void syntaxerror(const std::string &text, const char *message);
    void getRequests();
    // The cache-initialisation file.
    void initCaches(const std::string &path);
    int nextCacheToken(std::istream &file, std::string &text, int &line);
    void ICsyntax(const std::string &text, const char *message, int line);

  protected:
    // Releases the queues and the request stream.
    void clear();
    long iarg(const char *key, long value);
    // The first free entry of the thread's data or instruction row, or null.
    LMQent *getLMQent(bool dataSide, unsigned thread, int &index);
    void checkLMQlifetime();
    void LMQexpired(const LMQent &entry);
    // A wait_stcxstatus that no status came for in longestLatency cycles: the run ends with a message.
    void stcxExpired();
    void handleReload(LMQent &entry, unsigned thread, unsigned beat, uint64_t beatAddr);
    void handleLoadReload();
    void handleIFetchReload();
    void handleXlateReload();
    void handleIFetchSquash();
    void ORMOtraceReq(const Request &request);
    void ORMOtraceData(uint64_t addr, unsigned thread, int32_t reqId, unsigned beat);
    void _Assert(const char *file, int line, const char *condition);

    // Parsing helpers: the end of a statement, a general memory request, one queued request.
    bool expectEndOfLine(int token, const std::string &text);
    // Reads an integer operand into value; false after reporting message at any other token.
    bool intOperand(std::string &tok, const char *message, int64_t &value);
    void parseMemoryRequest(int op, const std::string &keyword);
    void parseNcRequest(int op);
    void parsePreload();
    void parseStopwatch(int op);
    void queue(Request &request, bool print = true);
    // Issue rules: true when the request at the head completed or issued.
    bool issueHead(Request &request);
    bool issueMemory(Request &request);
    void drive(const Request &request);
    bool lineOutstanding(uint64_t addr, bool anyBeat) const;
    bool anyLmqBusy() const;
    uint64_t now() const { return mCB ? mCB->mCycle : 0; }
    std::ostream &out() { return *mOut; }

    PerfCoreCB *mCB = nullptr;
    std::ostream *mOut = nullptr;
    std::map<std::string, std::string> mArgs;
    std::map<std::string, SWinfo> stopwatches;
    LMQent dLMQ[4][8];
    LMQent iLMQ[4][32];
    LMQent lastTWdemand[4];
    int ncu_busy[4] = {0, 0, 0, 0};
    int NumLmqTags = 8;
    int sqeCredits = 16;
    int ncCredits = 8;
    uint8_t sqePopPipe = 0, sqeGatherPipe = 0, ncPopPipe = 0, ncGatherPipe = 0;
    long longestLatency = 25000;
    std::deque<Request> issueQueue;
    std::deque<Request> nextCycleQueue;
    std::map<std::string, int> keywords;
    int debug = 0;
    int trace = 0;
    int lineNo = 1;
    bool mEOF = false;
    // A fatal error was reported: parsing stops and the driver does nothing more.
    bool mFailed = false;
    int procNo = 0;
    std::string fileName, preloadFileName;
    std::ifstream *mIn = nullptr;
    bool portBusy[5] = {false, false, false, false, false};
};
