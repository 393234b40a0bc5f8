// The request-file driver: parsing the request file, issuing and driving its requests cycle by
// cycle, retiring load-miss-queue entries on reloads, and reading the cache-initialisation file.
#include "trace/perfcore/perfcore_file_input.h"

#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

using namespace PCop;

// One counter for the process rather than a member: init() leaves it alone, so a restarted driver
// goes on with fresh ids.
int32_t nextReqId = 1;

namespace
{
// opcode_name() indexes this table with the opcode value, so the order must follow the opcode
// enumeration, with Eof last. A new opcode needs its name at the matching position.
const char *const opcodeNames[] = {
    "Invalid",
    "ifetch",
    "iprefetch",
    "dfetch",
    "cancel",
    "dprefetch",
    "dprefetchT",
    "dcbt",
    "dcbt_transient",
    "xlate",
    "larx",
    "stcx",
    "stcx_fail",
    "store",
    "ncstore",
    "ncload",
    "lwsync",
    "sync",
    "hwsync",
    "tlbie",
    "tlbie_lpm",
    "dcbz",
    "start",
    "delay",
    "wait",
    "wait_all",
    "lmq_drain",
    "preload",
    "int_const",
    "newline",
    "eieio",
    "Equal",
    "Comma",
    "Semicolon",
    "RCurly",
    "LCurly",
    "Word",
    "StrConst",
    "wait_stcxstatus",
    "wait_stq_empty",
    "reset_stopwatch",
    "start_stopwatch",
    "stop_stopwatch",
    "register_stopwatch",
    "Eof",
};

// Keywords of the request file; the printed names differ for a few of them.
const struct {
    // The spelling used in the file. A word that is not listed comes out of nextToken() as Word,
    // so a stopwatch tag must not be one of these.
    const char *word;
    opcode op;
} keywordTable[] = {
    {"ifetch", ifetch},
    {"iprefetch", iprefetch},
    {"dfetch", dfetch},
    {"cancel", cancel},
    {"dprefetch", dprefetch},
    {"dprefetch_trans", dprefetch_trans},
    {"dcbt", dcbt},
    {"dcbt_trans", dcbt_trans},
    {"xlate", xlate},
    {"larx", larx},
    {"stcx", stcx},
    {"stcx_fail", stcx_fail},
    {"store", store},
    {"ncstore", ncstore},
    {"ncload", ncload},
    {"lwsync", lwsync},
    {"sync", sync},
    {"hwsync", hwsync},
    {"tlbie", tlbie},
    {"tlbie_lpm", tlbie_lpm},
    {"dcbz", dcbz},
    {"start", start},
    {"delay", delay},
    {"wait", wait},
    {"wait_all", wait_all},
    {"lmq_drain", lmq_drain},
    {"preload", preload},
    {"eieio", eieio},
    {"wait_stcxstatus", wait_stcxstatus},
    {"wait_stq_empty", wait_stq_empty},
    {"reset_stopwatch", reset_stopwatch},
    {"start_stopwatch", start_stopwatch},
    {"stop_stopwatch", stop_stopwatch},
    {"register_stopwatch", register_stopwatch},
};

// Preload state words and their line-state codes.
const struct {
    const char *word;
    // Several words share a code: "T" and "Tl" both give 5, so a preload written with Tl is
    // printed as T.
    int code;
} stateWords[] = {
    {"I", 0},   {"Ig", 1}, {"In", 2},  {"S", 3},   {"Sl", 4},   {"T", 5}, {"Te", 6},  {"Tn", 7},
    {"Ten", 8}, {"Tl", 5}, {"Tle", 6}, {"Tln", 7}, {"Tlen", 8}, {"M", 9}, {"Me", 10}, {"Mu", 11},
};
const char *const stateNames[] = {"I", "Ig", "In", "S", "Sl", "T", "Te", "Tn", "Ten", "M", "Me", "Mu"};

const char *portName(int port)
{
    switch (port) {
    case PORT_LSU:
        return "lsu";
    case PORT_STU:
        return "stu";
    case PORT_DPF:
        return "dpf";
    default:
        return "UNKNOWN";
    }
}

// Accepts more than a valid number may hold, so that "0x1F", "0b11" and a mistyped "12ab" each
// arrive as one token; string2int() then decides whether the token is a number.
bool isIntChar(int c)
{
    return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X';
}

const char *const NO_SQE = "STU request could not be issued because no SQEs available";
} // namespace

const char *opcode_name(unsigned op)
{
    return op <= Eof ? opcodeNames[op] : "UNKNOWN";
}

void Request::printme(std::ostream &o) const
{
    // The qualifier is needed because the field `delay` hides the opcode of the same name inside
    // this struct.
    if (op == PCop::delay) {
        o << " delay " << this->delay;
        return;
    }
    o << " Addr: 0x" << std::hex << addr << std::dec << " ";
    if (op == PCop::preload) {
        o << "preload"
          << " L" << level << " node:" << node << " chip:" << chip << " core:" << core
          << " state:" << (state >= 0 && state <= 11 ? stateNames[state] : "UNK") << " incBits:" << incBits;
        return;
    }
    o << portName(port) << " " << opcode_name(op) << " tid: " << (int)thread << " issue: " << issue
      << " delay: " << this->delay << " lmqtag: " << lmqtag;
}

PerfCoreFileInput::PerfCoreFileInput()
{
    for (const auto &k : keywordTable)
        keywords[k.word] = k.op;
}

PerfCoreFileInput::~PerfCoreFileInput()
{
    clear();
}

// Queued requests own their stopwatch strings, so these must be deleted before the queues are
// emptied. The destructor and init() both come here, and a second call finds empty queues and a
// null stream.
void PerfCoreFileInput::clear()
{
    for (auto *queue : {&issueQueue, &nextCycleQueue}) {
        for (Request &r : *queue) {
            delete r.swTag;
            delete r.swDesc;
        }
        queue->clear();
    }
    delete mIn;
    mIn = nullptr;
}

long PerfCoreFileInput::iarg(const char *key, long value)
{
    auto it = mArgs.find(key);
    if (it == mArgs.end()) return value;
    const char *text = it->second.c_str();
    char *end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero: "010" gives 8. Empty
    // text or a leftover tail, as in "8k", selects the default rather than a half-read number.
    long v = strtol(text, &end, 0);
    if (end == text || *end) {
        fprintf(stderr, "synCore %d arg %s '%s' wasn't fully parsed, using default %ld.\n", procNo, key, text,
                value);
        return value;
    }
    return v;
}

// The arguments must be stored before iarg() looks into them, and the tag limit is checked before
// a file is opened. The request file is parsed here to its end or its first error, so cycle() only
// works through the queue. After a failure mFailed stays set and cycle() returns at once.
void PerfCoreFileInput::init(PerfCoreCB *cb, std::ostream *o, std::map<std::string, std::string> args)
{
    // A finished driver may be started again: nothing of its last run is kept.
    clear();
    stopwatches.clear();
    for (int th = 0; th < 4; th++) {
        for (LMQent &e : dLMQ[th])
            e = LMQent{};
        for (LMQent &e : iLMQ[th])
            e = LMQent{};
        lastTWdemand[th] = LMQent{};
        ncu_busy[th] = 0;
    }
    lineNo = 1;
    mEOF = mFailed = false;
    mCB = cb;
    mOut = o;
    mArgs = std::move(args);
    auto text = [&](const char *key) {
        auto it = mArgs.find(key);
        return it == mArgs.end() ? std::string() : it->second;
    };
    fileName = text("file");
    preloadFileName = text("preloadFile");
    // Read ahead of the other numbers because iarg() names procNo in its messages.
    procNo = (int)iarg("procNo", 0);
    debug = (int)iarg("debug", 0);
    trace = (int)iarg("ormoTrace", 0);
    NumLmqTags = (int)iarg("NumLmqTags", 8);
    longestLatency = iarg("longestLatency", 25000);
    if (mArgs.count("TestName")) mCB->mTestName = mArgs["TestName"];

    out() << "PerfCoreFileInput init: filename = " << fileName << " preloadFile = '" << preloadFileName << "'"
          << " procNo = " << procNo << " debug = " << debug << std::endl;

    // The data entry table has 8 entries per thread; no entry at all would block every load.
    if (NumLmqTags < 1 || NumLmqTags > 8) {
        std::string message =
            "PerfCoreFileInput: NumLmqTags " + std::to_string(NumLmqTags) + " is outside 1 to 8";
        out() << message << std::endl;
        mFailed = true;
        mCB->fatalError(message);
        // Clamped although the run has failed, because the loops over dLMQ use this value as their
        // bound: 0 becomes 1 and 20 becomes 8.
        NumLmqTags = NumLmqTags < 1 ? 1 : 8;
    }

    if (!fileName.empty() && !mFailed) {
        mIn = mCB->openStream(fileName);
        if (!mIn || !mIn->is_open() || !mIn->good()) {
            out() << "PerfCoreFileInput: Cannot open file." << std::endl;
            mFailed = true;
            mCB->fatalError("PerfCoreFileInput: Cannot open file:" + fileName);
            mEOF = true;
        } else {
            std::string tok;
            if (nextToken(tok) != start)
                syntaxerror(tok, "File did not begin with a start statement.");
            else if (nextToken(tok) != int_const)
                syntaxerror(tok, "Start statement should be followed by an integer time.");
            else {
                Request r;
                // The start time is queued as a delay whose release cycle is already known. With
                // "start 100", issue is 99: the entry is released in cycle 99, and the first
                // request can be issued in that cycle and driven in cycle 100.
                r.op = delay;
                int64_t start = string2int(tok);
                // The start cycle is held in a 32-bit field: a larger one would wrap to another cycle.
                if (!mFailed && start > (int64_t)INT32_MAX + 1) syntaxerror(tok, "Start time out of range.");
                // INT32_MAX + 1 is still accepted above because 1 is subtracted here. A start of 0
                // gives -1, which issueHead() takes as not yet timed and, with a delay of 0,
                // releases in the first cycle.
                r.issue = (int32_t)(start - 1);
                r.delay = 0;
                if (!mFailed) {
                    queue(r);
                    if (nextToken(tok) != newline) syntaxerror(tok, "Expected newline.");
                }
            }
            getRequests();
        }
    } else {
        mEOF = true;
    }

    if (!preloadFileName.empty() && !mFailed) initCaches(preloadFileName);

    // The full credit counts. wait_stq_empty compares with the same 16 and 8 to see that no store
    // is pending, so these places must change together. The pipes are cleared so that no credit of
    // an earlier run arrives late.
    sqeCredits = 16;
    ncCredits = 8;
    sqePopPipe = sqeGatherPipe = ncPopPipe = ncGatherPipe = 0;
}

void PerfCoreFileInput::syntaxerror(const std::string &text, const char *message)
{
    // One bad token often upsets the parsing of what follows, so only the first error is reported.
    if (mFailed) return;
    mFailed = true;
    std::string line = "PerfCoreFileInput: file: " + fileName + " line: " + std::to_string(lineNo) + " " +
                       message + " Got token '" + text + "'.";
    out() << line << std::endl;
    mCB->fatalError(line);
}

void PerfCoreFileInput::_Assert(const char *file, int line, const char *condition)
{
    std::string text = std::to_string(now()) + " Assert(" + condition + ") failed at " + file + " line " +
                       std::to_string(line);
    out() << text << std::endl;
    mFailed = true;
    mCB->fatalError(text);
}

// Returns the opcode of a keyword or the kind of another token, with its characters in `text`. A
// newline is a token of its own because a request ends with its line; nextCacheToken() skips
// newlines instead. At the end of the file repeated calls keep returning Eof.
int PerfCoreFileInput::nextToken(std::string &text)
{
    text.clear();
    if (!mIn) return Eof;
    for (;;) {
        int c = mIn->get();
        if (c == EOF) return Eof;
        if (c == ' ' || c == '\t') continue;
        if (c == '#') {
            // A comment is skipped together with its line end and yields no newline token, so a
            // comment on a line of its own is invisible to the parser.
            while ((c = mIn->get()) != EOF && c != '\n') {
            }
            lineNo++;
            continue;
        }
        if (c == '\n') {
            text = "\n";
            lineNo++;
            return newline;
        }
        if (isdigit(c)) {
            text += (char)c;
            while (isIntChar(mIn->peek()))
                text += (char)mIn->get();
            return int_const;
        }
        if (isalpha(c) || c == '_') {
            text += (char)c;
            for (int n = mIn->peek(); isalnum(n) || n == '_'; n = mIn->peek())
                text += (char)mIn->get();
            auto it = keywords.find(text);
            return it == keywords.end() ? Word : it->second;
        }
        if (c == '"') {
            if (mIn->peek() == EOF) return Eof;
            while ((c = mIn->get()) != EOF && c != '"')
                text += (char)c;
            return StrConst;
        }
        text += (char)c;
        // A minus sign and a carriage return both end up here, so negative numbers and CRLF line
        // ends are refused.
        syntaxerror(text, "Unrecognized input character.");
        return Invalid;
    }
}

// Handles the 0b prefix itself, so "0b101" gives 5, and leaves the rest to base 0: "0x80" gives
// 128, "010" gives 8. A malformed constant still returns a value, so callers must look at mFailed
// before they use the result.
int64_t PerfCoreFileInput::string2int(const std::string &text)
{
    const char *s = text.c_str();
    char *end = nullptr;
    if (text.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
        // make a good constant look too large.
        errno = 0;
        uint64_t v = strtoull(s + 2, &end, 2);
        if (end == s + 2 || *end || errno == ERANGE) syntaxerror(text, "Malformed binary constant.");
        return (int64_t)v;
    }
    errno = 0;
    uint64_t v = strtoull(s, &end, 0);
    if (end == s || *end || errno == ERANGE) syntaxerror(text, "Malformed decimal/hex/octal constant.");
    return (int64_t)v;
}

// Appends a copy at the tail. Only the head is ever issued, so the order of these calls is the
// order of issue.
void PerfCoreFileInput::queue(Request &r, bool print)
{
    if (print && debug) {
        out() << now() << " Request: ";
        r.printme(out());
        out() << std::endl;
    }
    issueQueue.push_back(r);
    r.swTag = r.swDesc = nullptr; // the queue owns them now
}

// True means only that an integer token was present. If string2int() found it malformed, mFailed
// is set, which the callers test before they queue the request.
bool PerfCoreFileInput::intOperand(std::string &tok, const char *message, int64_t &value)
{
    if (nextToken(tok) != int_const) {
        syntaxerror(tok, message);
        return false;
    }
    value = string2int(tok);
    return true;
}

bool PerfCoreFileInput::expectEndOfLine(int token, const std::string &text)
{
    // End of file counts as a line end, so the last line needs no newline. getRequests() then
    // reads Eof once more and closes the stream.
    if (token == newline || token == Eof) return true;
    syntaxerror(text, "Expected newline");
    return false;
}

// Each turn reads the first token of a statement and hands the rest to the matching parser.
// Unknown words fall through to parseMemoryRequest(), which refuses them. A failure ends the loop
// through mFailed.
void PerfCoreFileInput::getRequests()
{
    std::string tok;
    while (!mEOF && !mFailed) {
        int t = nextToken(tok);
        switch (t) {
        case newline:
            break;
        case Eof:
            mCB->closeStream(mIn);
            mEOF = true;
            break;
        case Invalid:
            break; // reported by the tokenizer
        case start:
            syntaxerror(tok, "Did not expect 'start' here.");
            break;
        case int_const:
            syntaxerror(tok, "Did not expect int const here.");
            break;
        case StrConst:
            syntaxerror(tok, "Did not expect string constant here.");
            break;
        case delay: {
            if (nextToken(tok) != int_const) {
                syntaxerror(tok, "Expected delay time here.");
                break;
            }
            Request r;
            r.op = delay;
            int64_t cycles = string2int(tok);
            // A negative value stands for a constant of 2^63 or more that wrapped in the
            // conversion, as the file itself has no minus sign.
            if (!mFailed && (cycles < 0 || cycles > INT32_MAX)) {
                syntaxerror(tok, "Delay time out of range.");
                break;
            }
            r.delay = (int32_t)cycles;
            // "delay 0" is accepted but leaves no entry, as there is nothing to wait for.
            if (r.delay > 0 && !mFailed) queue(r);
            expectEndOfLine(nextToken(tok), tok);
            break;
        }
        case wait:
        case wait_all: {
            if (nextToken(tok) != int_const) {
                syntaxerror(tok, "Expected address here.");
                break;
            }
            Request r;
            r.op = (uint8_t)t;
            r.addr = (uint64_t)string2int(tok);
            if (!mFailed) queue(r);
            expectEndOfLine(nextToken(tok), tok);
            break;
        }
        case lmq_drain:
        case wait_stcxstatus:
        case wait_stq_empty: {
            Request r;
            r.op = (uint8_t)t;
            queue(r);
            expectEndOfLine(nextToken(tok), tok);
            break;
        }
        case preload:
            parsePreload();
            break;
        case reset_stopwatch:
        case start_stopwatch:
        case stop_stopwatch:
        case register_stopwatch:
            parseStopwatch(t);
            break;
        case ncstore:
        case ncload:
            parseNcRequest(t);
            break;
        default:
            parseMemoryRequest(t, tok);
            break;
        }
    }
}

// Operands come in a fixed order: an address except for the barriers, a stream id for the two
// dprefetch forms, then an optional thread. "store 0x1000 1" is a store by thread 1. The opcode
// then selects the port and flags by which issueMemory() and drive() work.
void PerfCoreFileInput::parseMemoryRequest(int op, const std::string &keyword)
{
    std::string tok;
    int64_t v = 0;
    Request r;
    r.op = (uint8_t)op;
    if (op != lwsync && op != sync && op != eieio && op != hwsync) {
        if (!intOperand(tok, "Expected address here.", v)) return;
        r.addr = (uint64_t)v;
    }
    if (op == dprefetch || op == dprefetch_trans) {
        if (!intOperand(tok, "Expected stream id here.", v)) return;
        r.lmqtag = (int32_t)v;
    }
    // Words and the keywords without a request form are refused once their operands are read.
    if (op == Word || op == hwsync || op == tlbie || op == tlbie_lpm || op > Eof || op == Invalid)
        return syntaxerror(keyword, "Unknown instruction.");
    int t = nextToken(tok);
    if (t == int_const) {
        // Only the lowest bit is kept: 0 and 1 pass unchanged, 3 becomes 1.
        r.thread = (uint8_t)(string2int(tok) & 1);
        t = nextToken(tok);
    }
    if (mFailed) return;
    switch (op) {
    case ifetch:
    case iprefetch:
        // needsLmq makes issueMemory() reserve a miss-queue entry, and dataSide selects dLMQ over
        // iLMQ. The trace fields go into the line printed by ORMOtraceReq().
        r.port = PORT_IFU, r.needsLmq = 1, r.traceKind = 'F', r.traceCode = (uint8_t)op;
        break;
    case dfetch:
    case cancel:
    case dcbt:
    case dcbt_trans:
    case larx:
        r.port = PORT_LSU, r.needsLmq = 1, r.dataSide = 1, r.traceKind = 'F', r.traceCode = (uint8_t)op;
        break;
    case dprefetch:
    case dprefetch_trans:
        r.port = PORT_DPF, r.dataSide = 1, r.traceKind = 'F', r.traceCode = (uint8_t)op;
        break;
    case xlate:
        r.port = PORT_DPF, r.dataSide = 1, r.traceKind = 'F', r.traceCode = 9;
        break;
    case stcx:
        r.port = PORT_STU, r.traceKind = 'F', r.traceCode = 2;
        break;
    case stcx_fail:
    case store:
        r.port = PORT_STU, r.traceKind = 'S', r.traceCode = (uint8_t)op;
        break;
    case lwsync:
        r.port = PORT_STU, r.traceKind = 'S', r.traceCode = 16;
        break;
    case sync:
    case eieio:
    case dcbz:
        r.port = PORT_STU, r.traceKind = 'S', r.traceCode = 1;
        break;
    default:
        return syntaxerror(keyword, "Unknown instruction.");
    }
    r.reqId = nextReqId++;
    // Queued before the line end is checked. If that check fails, mFailed keeps cycle() from
    // issuing the entry.
    queue(r);
    expectEndOfLine(t, tok);
}

void PerfCoreFileInput::parseNcRequest(int op)
{
    std::string tok;
    int64_t v = 0;
    Request r;
    r.op = (uint8_t)op;
    if (!intOperand(tok, "Expected address here.", v)) return;
    r.addr = (uint64_t)v;
    if (!intOperand(tok, op == ncstore ? "Expected ncstore size" : "Expected ncload size", v)) return;
    // The size is stored unchecked; for an ncstore, drive() accepts 1, 2, 4 and 8 and fails the
    // run on any other.
    r.size = (uint8_t)v;
    if (op == ncstore) {
        if (!intOperand(tok, "Expected ncstore data", v)) return;
        r.data = (uint64_t)v;
        r.port = PORT_STU, r.traceKind = 'S', r.traceCode = 14;
    } else {
        r.port = PORT_LSU, r.needsLmq = 1, r.dataSide = 1, r.traceKind = 'F', r.traceCode = 15;
    }
    int t = nextToken(tok);
    if (t != int_const && t != newline) return syntaxerror(tok, "Expected optional threadid or newline");
    if (t == int_const) r.thread = (uint8_t)(string2int(tok) & 1);
    if (mFailed) return;
    r.reqId = nextReqId++;
    queue(r);
    // Without a thread number the newline has already been consumed as `t`; reading on would take
    // the first token of the next line.
    if (t == int_const) expectEndOfLine(nextToken(tok), tok);
}

// The operands are level, node, chip, address, state, inclusion bits for L2 only, and an optional
// core. "preload L2 0 1 0x1000 Me 3" gives node 0, chip 1, state 10 and incBits 3, with the
// default core.
void PerfCoreFileInput::parsePreload()
{
    std::string tok;
    int64_t v = 0;
    Request r;
    r.op = preload;
    if (nextToken(tok) != Word || (tok != "L3" && tok != "L2")) return syntaxerror(tok, "Expected L3 or L2");
    // 2 stands for L3 and 15 for L2. issueHead() and initCaches() use the same two codes to choose
    // between loadL3() and loadL2().
    r.level = tok == "L3" ? 2 : 15;
    if (!intOperand(tok, "Expected node number here", v)) return;
    r.node = (int32_t)v;
    if (!intOperand(tok, "Expected chip number here", v)) return;
    r.chip = (int32_t)v;
    if (!intOperand(tok, "Expected preload address here", v)) return;
    r.addr = (uint64_t)v;
    if (nextToken(tok) != Word) return syntaxerror(tok, "Expected preload state here");
    for (const auto &s : stateWords)
        if (tok == s.word) r.state = s.code;
    // The state is still -1 when the word matched no row of stateWords.
    if (r.state == -1) return _Assert("dravo/drivers/fileInput", 778, "st != -1");
    if (r.level == 15) {
        if (!intOperand(tok, "Expected preload inclbits integer here", v)) return;
        r.incBits = (int32_t)v;
    }
    int t = nextToken(tok);
    // The default core follows from the processor number, so procNo 4 gives core 1; a trailing
    // integer replaces it.
    r.core = procNo % 3;
    if (t == int_const) {
        r.core = (int32_t)string2int(tok);
        t = nextToken(tok);
    }
    if (mFailed) return;
    queue(r);
    expectEndOfLine(t, tok);
}

void PerfCoreFileInput::parseStopwatch(int op)
{
    std::string tok;
    Request r;
    r.op = (uint8_t)op;
    if (nextToken(tok) != Word) return syntaxerror(tok, "Expected stopwatch tag here.");
    std::string tag = tok;
    std::string desc;
    if (op == register_stopwatch) {
        if (nextToken(tok) != StrConst)
            return syntaxerror(tok, "Expected stopwatch description string here.");
        desc = tok;
        // Allocated only after its token has been checked, as is the tag below, so the early
        // returns leave nothing to free. queue() then takes both strings over. The line end is
        // left to getRequests(), which skips it.
        r.swDesc = new std::string(desc);
    }
    r.swTag = new std::string(tag);
    queue(r, false);
}

// ---------------------------------------------------------------------------------------------
// Cycles.

LMQent *PerfCoreFileInput::getLMQent(bool dataSide, unsigned thread, int &index)
{
    if (thread >= 4) return nullptr;
    LMQent *row = dataSide ? dLMQ[thread] : iLMQ[thread];
    // An entry with no beats outstanding is free. NumLmqTags limits the data side, so a smaller
    // value lets fewer loads per thread be in flight; the instruction side uses its 32 entries.
    int count = dataSide ? NumLmqTags : 32;
    for (index = 0; index < count; index++)
        if (!row[index].beats) return &row[index];
    return nullptr;
}

void PerfCoreFileInput::LMQexpired(const LMQent &e)
{
    char id[16];
    // Ten digits with leading zeros, as in the R field of the trace lines, so that a message can
    // be matched with the trace.
    snprintf(id, sizeof id, "%010d", e.reqId);
    std::ostringstream line;
    line << "fileInput proc " << procNo << " cycle " << now() << " waiting for data longer than "
         << longestLatency << " cycles. addr=0x" << std::hex << e.addr << std::dec << " R" << id
         << " beats=" << (int)e.beats << " cancel=" << (int)e.cancel << " thread=" << (int)e.thread
         << " ncload=" << (int)e.ncload;
    out() << line.str() << std::endl;
    mFailed = true;
    mCB->fatalError(line.str());
}

void PerfCoreFileInput::stcxExpired()
{
    std::string line = "fileInput proc " + std::to_string(procNo) + " cycle " + std::to_string(now()) +
                       " waiting for stcx status longer than " + std::to_string(longestLatency) +
                       " cycles.";
    out() << line << std::endl;
    mFailed = true;
    mCB->fatalError(line);
}

void PerfCoreFileInput::checkLMQlifetime()
{
    uint64_t t = now();
    for (int th = 0; th < 4; th++) {
        for (int i = 0; i < 32; i++) {
            // The data queue may be shorter than 32, so its pointer is null beyond NumLmqTags
            // while the instruction entries are still checked.
            const LMQent *e = i < NumLmqTags ? &dLMQ[th][i] : nullptr;
            // An entry may be exactly longestLatency cycles old: with 25000, one issued in cycle
            // 100 passes in cycle 25100 and expires in 25101. The first entry found ends the
            // check.
            for (const LMQent *x : {e, (const LMQent *)&iLMQ[th][i]})
                if (x && x->beats && (int64_t)(t - x->since) > longestLatency) return LMQexpired(*x);
        }
    }
}

void PerfCoreFileInput::ORMOtraceReq(const Request &r)
{
    char line[128];
    snprintf(line, sizeof line, "@T%8d.0 R%010d %c%02d A0x%016" PRIX64 " T%1d P%02d\n", (int)now(), r.reqId,
             r.traceKind, r.traceCode, r.addr, (int)r.thread, procNo);
    out() << line;
}

void PerfCoreFileInput::ORMOtraceData(uint64_t addr, unsigned thread, int32_t reqId, unsigned beat)
{
    char line[128];
    snprintf(line, sizeof line, "@T%8d.0 R%010d H%1d  A0x%016" PRIX64 " T%1d P%02d\n", (int)now(), reqId,
             beat, addr, thread, procNo);
    out() << line;
}

void PerfCoreFileInput::handleReload(LMQent &e, unsigned thread, unsigned beat, uint64_t beatAddr)
{
    // Each bit stands for a 32-byte beat of the 128-byte line: 0xF becomes 0xB when beat 2
    // arrives. At 0 the entry is free for getLMQent(), and if it held an ncload, its thread may
    // send the next one.
    e.beats &= (uint8_t) ~(1u << beat);
    if (!e.beats && e.ncload) ncu_busy[e.thread] = 0;
    if (trace) ORMOtraceData(beatAddr, thread, e.reqId, beat);
}

void PerfCoreFileInput::handleLoadReload()
{
    const LoadReloadRequestPlus3 &r = mCB->mLoadReloadPlus3;
    // Store and barrier completions share the record with another kind: only kind 0 is a data beat.
    if (!r.mDataValid || r.mKind != 0 || r.mThread >= 4 || r.mTag >= 8) return;
    LMQent &e = dLMQ[r.mThread][r.mTag];
    // Clearing the low seven bits gives the line address, 0x1080 for 0x10A0. Loads trace this
    // address for each beat, whereas instruction fetches and translations trace the address of the
    // beat.
    handleReload(e, r.mThread, r.mBeat, e.addr & ~0x7Full);
    if (debug)
        out() << "called by 0x" << std::hex << (uintptr_t)this << std::dec << now()
              << " mDataValid lmqtag:" << r.mTag << " beatno " << r.mBeat << " beats left: 0x" << std::hex
              << (int)e.beats << " addr 0x" << (e.addr & ~0x7Full) << std::dec << std::endl;
}

void PerfCoreFileInput::handleIFetchReload()
{
    const IFetchDataRequestPlus3 &r = mCB->mIFetchDataPlus3;
    if (!r.mDataValid || r.mThread >= 4 || r.mTag >= 32 || r.mBeat >= 4) return;
    LMQent &e = iLMQ[r.mThread][r.mTag];
    uint64_t line = e.addr & ~0x7Full;
    // For a fetch at 0x1050 the line is 0x1000, so beat 2 is traced as 0x1040.
    handleReload(e, r.mThread, r.mBeat, line + 32 * r.mBeat);
    if (debug)
        out() << now() << " mDataValid ifetch lmqtag:" << r.mTag << " beatno " << r.mBeat << " beats left: 0x"
              << std::hex << (int)e.beats << " addr 0x" << line << std::dec << std::endl;
}

void PerfCoreFileInput::handleXlateReload()
{
    const TranslateDataRequestPlus2 &r = mCB->mXlateDataPlus2;
    if (!r.mDataValid || r.mThread >= 4 || r.mBeat >= 4) return;
    // Translations have one entry per thread, so the reply needs no tag to find it. The next
    // request of that thread on the prefetch port overwrites the entry.
    LMQent &e = lastTWdemand[r.mThread];
    uint64_t line = e.addr & ~0x7Full;
    handleReload(e, r.mThread, r.mBeat, line + 32 * r.mBeat);
    if (debug)
        out() << now() << " mDataValid Xlate "
              << " beatno " << r.mBeat << " beats left: 0x" << std::hex << (int)e.beats << " addr 0x" << line
              << std::dec << std::endl;
}

void PerfCoreFileInput::handleIFetchSquash()
{
    const IFetchSquashRequestPlus1 &r = mCB->mIFetchSquashPlus1;
    if (!r.mValid || !r.mSquash || r.mTag >= 32) return;
    // The record names no thread: the entry of thread row 0 is the one cleared.
    LMQent &e = iLMQ[0][r.mTag];
    // Dropping the remaining beats frees the entry, so neither the waits nor checkLMQlifetime()
    // count it any longer.
    e.beats = 0;
    if (e.ncload) ncu_busy[e.thread] = 0;
    if (debug)
        out() << now() << " mData squash ifetch lmqtag:" << r.mTag << " beats left: 0x" << std::hex
              << (int)e.beats << " addr 0x" << (e.addr & ~0x7Full) << std::dec << std::endl;
}

bool PerfCoreFileInput::lineOutstanding(uint64_t addr, bool anyBeat) const
{
    uint64_t line = addr >> 7;
    // Bits 5 and 6 of the address select the beat: 0x1050 lies in beat 2, so the mask is 0x4. With
    // anyBeat the mask covers the whole line, which is how wait_all differs from wait.
    uint8_t want = anyBeat ? 0xF : (uint8_t)(1u << ((addr >> 5) & 3));
    auto match = [&](const LMQent &e) { return (e.addr >> 7) == line && (e.beats & want); };
    for (int th = 0; th < 4; th++) {
        for (int i = 0; i < NumLmqTags; i++)
            if (match(dLMQ[th][i])) return true;
        for (const LMQent &e : iLMQ[th])
            if (match(e)) return true;
        if (match(lastTWdemand[th])) return true;
    }
    return false;
}

// Looks at the two miss queues but not at lastTWdemand, so lmq_drain does not wait for
// translations. A wait on an address does, through lineOutstanding().
bool PerfCoreFileInput::anyLmqBusy() const
{
    for (int th = 0; th < 4; th++) {
        for (int i = 0; i < NumLmqTags; i++)
            if (dLMQ[th][i].beats) return true;
        for (const LMQent &e : iLMQ[th])
            if (e.beats) return true;
    }
    return false;
}

// The order of the steps matters. Credits and replies are taken in before anything is issued, so
// an entry or credit that returns in this cycle can be used in it. Driving comes last and presents
// what was issued in the cycle before.
void PerfCoreFileInput::cycle()
{
    if (mFailed) return;
    checkLMQlifetime();
    if (mFailed) return;

    // Credits come back one cycle after their signal.
    auto pipe = [](uint8_t &p, uint32_t signal, int &credits) {
        // A signal in cycle 10 sets bit 1; in cycle 11 the shift brings it to bit 0 and the credit
        // is counted. Signals in successive cycles overlap without loss.
        p >>= 1;
        if (signal) p |= 2;
        if (p & 1) credits++;
    };
    // Pop and gather have a pipe each, so both signals in one cycle return two credits.
    pipe(sqePopPipe, mCB->mCacheableStorePopThisCycle, sqeCredits);
    pipe(sqeGatherPipe, mCB->mCacheableStoreGatherThisCycle, sqeCredits);
    pipe(ncPopPipe, mCB->mNoncacheableStorePopThisCycle[0], ncCredits);
    pipe(ncGatherPipe, mCB->mNoncacheableStoreGatherThisCycle[0], ncCredits);

    // The request flags would otherwise still show what was driven in the last cycle, and the same
    // request would be presented again. drive() sets the ones it needs.
    mCB->mLoadReq[0].mRequest = 0;
    mCB->mIFetchReq.mFetch = 0;
    mCB->mIFetchReq.mPrefetch = 0;
    mCB->mPrefetchReq.mPrefetch = 0;
    mCB->mPrefetchReq.mTranslate = 0;
    mCB->mStoreRequest.mCacheable = 0;
    mCB->mStoreRequest.mNoncacheable = 0;

    // Count the busy entries, then empty the cancelled ones.
    int busy = 0;
    for (int th = 0; th < 4; th++) {
        for (int i = 0; i < 32; i++) {
            // Counted before the cancelled entries are emptied, so a cancelled load still holds
            // back mDone in the cycle in which its entry is freed.
            if (i < NumLmqTags) busy += dLMQ[th][i].beats != 0;
            busy += iLMQ[th][i].beats != 0;
        }
        busy += lastTWdemand[th].beats != 0;
        for (int i = 0; i < 32; i++) {
            // A cancelled load gets no reload to clear its beats. Its entry, taken in one cycle,
            // is emptied in the next, when its request is driven.
            if (i < NumLmqTags && dLMQ[th][i].cancel) dLMQ[th][i] = LMQent{};
            if (iLMQ[th][i].cancel) iLMQ[th][i] = LMQent{};
        }
    }
    // Set before this cycle's replies are handled, so the arrival of the last beat shows in mDone
    // one cycle later.
    mCB->mDone = issueQueue.empty() && nextCycleQueue.empty() && busy == 0;

    handleLoadReload();
    handleIFetchReload();
    handleXlateReload();
    handleIFetchSquash();

    for (bool &p : portBusy)
        p = false;
    // A request left over from an earlier cycle stops new ones from being issued until it has been
    // driven.
    bool blocked = !nextCycleQueue.empty() && nextCycleQueue.front().issue < (int64_t)now();
    // Issue is strictly in file order: a head that cannot go holds back what follows it. Several
    // requests may go in one cycle if they use different ports.
    while (!blocked && !issueQueue.empty() && !mFailed)
        blocked = !issueHead(issueQueue.front());

    // Requests issued just above are due in the next cycle, so they stay in the queue here.
    while (!nextCycleQueue.empty() && nextCycleQueue.front().issue <= (int64_t)now() && !mFailed) {
        const Request &r = nextCycleQueue.front();
        out() << now() << " nextCycle request ";
        r.printme(out());
        out() << std::endl;
        if (trace) ORMOtraceReq(r);
        drive(r);
        // Removed last, because `r` refers to the front element while it is printed, traced and
        // driven.
        nextCycleQueue.pop_front();
    }
}

// Removes the head of the issue queue; true so that the loop goes on.
#define DONE_HEAD()                                                                                          \
    do {                                                                                                     \
        delete r.swTag;                                                                                      \
        delete r.swDesc;                                                                                     \
        issueQueue.pop_front();                                                                              \
        return true;                                                                                         \
    } while (0)

// True means that the head has left the queue, so `r` must not be touched any more. False keeps it
// there, and the call is repeated in the next cycle.
bool PerfCoreFileInput::issueHead(Request &r)
{
    int64_t t = (int64_t)now();
    switch (r.op) {
    case delay:
        // A negative value means that the delay has not begun, so the time runs from when the
        // entry reaches the head. First seen in cycle 200 with a delay of 5, it is released in
        // cycle 205.
        if (r.issue < 0) r.issue = (int32_t)(t + r.delay);
        if (t < r.issue) return false;
        DONE_HEAD();
    case wait:
    case wait_all:
        if (lineOutstanding(r.addr, r.op == wait_all)) return false;
        DONE_HEAD();
    case lmq_drain:
        if (anyLmqBusy()) return false;
        DONE_HEAD();
    case wait_stcxstatus:
        // Nothing may ever report a status (no stcx in flight): give up after the longest latency
        // a load may wait, as for data.
        if (r.issue < 0) r.issue = (int32_t)t;
        if (!mCB->mStcxDone) {
            if (t - r.issue > (int64_t)longestLatency) stcxExpired();
            return false;
        }
        DONE_HEAD();
    case wait_stq_empty:
        if (ncCredits != 8 || sqeCredits != 16) return false;
        DONE_HEAD();
    // A preload needs no port and no credit. It is done when its turn comes, not while parsing, so
    // it keeps its place among the requests; the next entry is tried in the same cycle.
    case preload:
        if (r.level == 2)
            mCB->loadL3((unsigned)r.node, (unsigned)r.chip, (unsigned)r.core, r.addr, (eL3_States)r.state, {},
                        0);
        else if (r.level == 15)
            mCB->loadL2((unsigned)r.node, (unsigned)r.chip, (unsigned)r.core, r.addr, (eL2_States)r.state,
                        (unsigned)r.incBits, {}, 0);
        DONE_HEAD();
    case reset_stopwatch:
        stopwatches[*r.swTag] = SWinfo{};
        DONE_HEAD();
    case start_stopwatch: {
        SWinfo &sw = stopwatches[*r.swTag];
        sw.running = 1;
        // Starts from the next cycle, the earliest in which a request issued now can be driven.
        // Started in cycle 100 and stopped in 150, it adds 150 - 101 = 49.
        sw.startCycle = (int)(t + 1);
        DONE_HEAD();
    }
    case stop_stopwatch: {
        SWinfo &sw = stopwatches[*r.swTag];
        // A stop without a matching start, or in the same cycle as the start, logs an error and
        // moves the start to now, so it adds 0 instead of a meaningless span.
        if (!sw.running) {
            out() << "ERROR stop_stopwatch " << *r.swTag << " called but stopwatch is not running."
                  << std::endl;
            sw.startCycle = (int)t;
        } else if (t < sw.startCycle) {
            out() << "ERROR stop_stopwatch " << *r.swTag << " start time is greater than current time."
                  << " Internal error possible." << std::endl;
            sw.startCycle = (int)t;
        }
        sw.running = 0;
        // Added to earlier stretches, so a stopwatch started several times gives the sum until
        // reset_stopwatch clears it.
        sw.accumulated += (int)(t - sw.startCycle);
        sw.startCycle = 0;
        DONE_HEAD();
    }
    case register_stopwatch: {
        SWinfo &sw = stopwatches[*r.swTag];
        if (sw.running)
            out() << "WARNING register_stopwatch " << *r.swTag << " \"" << *r.swDesc
                  << "\" called while stopwatch is running." << std::endl;
        // Only a stop adds to the accumulated count, so the stretch of a stopwatch that is still
        // running is not in the reported value.
        mCB->outputResult(*r.swDesc, std::to_string(sw.accumulated));
        DONE_HEAD();
    }
    case ncload:
        // Each thread may have one ncload in flight. issueMemory() sets the mark, and
        // handleReload() clears it when the awaited beat arrives.
        if (ncu_busy[r.thread]) return false;
        return issueMemory(r);
    default:
        return issueMemory(r);
    }
}
#undef DONE_HEAD

// Makes its checks before it changes anything: a refused request stays at the head and comes back
// in the next cycle, so a refusal must not cost a credit, a port or a miss-queue entry.
bool PerfCoreFileInput::issueMemory(Request &r)
{
    int64_t t = (int64_t)now();
    int op = r.op;
    // sync and eieio count on both sides and need a credit of each kind, as drive() presents them
    // as cacheable and noncacheable at once. An ncstore needs only the noncacheable one, store and
    // dcbz only the other.
    bool ncSide = op == ncstore || op == sync || op == eieio;
    bool sqeSide = op == store || op == sync || op == eieio || op == dcbz;
    auto blockedBy = [&](const std::string &why) {
        if (debug) out() << t << why << std::endl;
        return false;
    };
    if (r.port == PORT_STU) {
        if (ncSide && ncCredits <= 0) return blockedBy(std::string(" ") + NO_SQE);
        if (ncSide && !(mCB->mNoncacheableStoreReady & PERFCORE_NC_STORE_READY))
            return blockedBy(" STU request could not be issued because non-cacheable store busy");
        if (sqeSide && sqeCredits <= 0) return blockedBy(std::string(" ") + NO_SQE);
    }
    if (r.port == PORT_DPF && mCB->mPrefetchBusy) return blockedBy(" prefetch busy prevents prefetch issue.");
    // The port is used as an index into portBusy just below, so a value outside 1 to 4 must not
    // get past this point.
    if (r.port < 1 || r.port > 4) return blockedBy(" cannot issue because port UNKNOWN is busy.");
    // Each port takes one request per cycle; cycle() clears the marks before it issues.
    if (portBusy[r.port])
        return blockedBy(std::string(" cannot issue because port ") + portName(r.port) + " is busy.");
    if (debug) {
        out() << t << " attempt to issue Request: ";
        r.printme(out());
        out() << std::endl;
    }
    if ((r.port == PORT_LSU || r.port == PORT_IFU) && r.needsLmq) {
        int index = 0;
        LMQent *e = getLMQent(r.dataSide, r.thread, index);
        if (!e)
            return blockedBy(std::string(" issue failed ") + "because no LMQ entries were available. " +
                             "IorD=" + std::to_string(r.dataSide));
        // The position in the queue is the tag sent with the request. A reload returns it as mTag,
        // by which the handlers find this entry again.
        r.lmqtag = index;
        *e = LMQent{};
        e->addr = r.addr;
        e->since = (uint64_t)t;
        e->reqId = r.reqId;
        e->thread = r.thread;
        // The beats tell which data is awaited. Most loads wait for the whole line, 0xF. An ncload
        // waits for one beat: address 0x1060 gives beat 3 and the mask 0x8. A dcbt_trans waits for
        // none, so its entry counts as free again at once.
        switch (op) {
        case cancel:
            e->beats = 0xF;
            e->cancel = 1;
            break;
        case dcbt_trans:
            break;
        case ncload:
            e->beats = (uint8_t)(1u << ((r.addr >> 5) & 3));
            e->ncload = 1;
            ncu_busy[r.thread] = 1;
            break;
        default:
            e->beats = 0xF;
            break;
        }
    }
    if (r.port == PORT_DPF) {
        r.lmqtag = 0;
        LMQent &e = lastTWdemand[r.thread];
        e = LMQent{};
        e.addr = r.addr;
        e.since = (uint64_t)t;
        e.reqId = r.reqId;
        e.thread = r.thread;
        // Only a translation returns data to this entry. The prefetches leave the mask at 0, so no
        // wait is held up by them.
        e.beats = op == xlate ? 0xF : 0;
    }
    portBusy[r.port] = true;
    r.issue = (int32_t)(t + 1);
    // r is the head of issueQueue: keep what is still needed before the pop frees it.
    const int port = r.port;
    nextCycleQueue.push_back(r);
    issueQueue.pop_front();
    if (debug) {
        out() << t << (port == PORT_IFU ? " put request in nextCycle" : " put request in nextCycle: ")
              << " req: ";
        nextCycleQueue.back().printme(out());
        out() << std::endl;
    }
    if (port == PORT_STU) {
        // Credits are taken only now that the request is certain to be driven. cycle() gives them
        // back after the pop and gather signals.
        if (ncSide) ncCredits--;
        if (sqeSide) sqeCredits--;
    }
    return true;
}

// Fills the record of the port for this cycle. The records keep their values between requests, so
// fields such as mCancel and mNoncacheable are reset before the opcode sets its own.
void PerfCoreFileInput::drive(const Request &r)
{
    switch (r.port) {
    case PORT_LSU: {
        LoadReq &l = mCB->mLoadReq[0];
        l.mAddr = r.addr;
        l.mRequest = 1;
        l.mThread = r.thread;
        l.mTag = (uint8_t)(r.lmqtag & 0xF);
        l.mNoncacheable = 0;
        l.mCancel = 0;
        l.mKind = 0;
        switch (r.op) {
        case cancel:
            l.mCancel = 1;
            break;
        case dcbt:
            l.mKind = 4;
            break;
        case dcbt_trans:
            l.mKind = 5;
            break;
        case larx:
            l.mKind = 2;
            break;
        case ncload:
            l.mNoncacheable = 1;
            // Three bits hold the size: 1, 2 and 4 stay as they are and 8 becomes 0.
            l.mSize = r.size & 7;
            break;
        default:
            break;
        }
        break;
    }
    case PORT_IFU: {
        IFetchReq &f = mCB->mIFetchReq;
        f.mAddr = r.addr;
        f.mThread = r.thread;
        // Five bits cover the tags 0 to 31 of the instruction queue.
        f.mTag = (uint32_t)(r.lmqtag & 0x1F);
        f.mNoncacheable = 0;
        (r.op == ifetch ? f.mFetch : f.mPrefetch) = 1;
        break;
    }
    case PORT_DPF: {
        PrefetchReq &p = mCB->mPrefetchReq;
        p.mAddr = r.addr;
        p.mThread = r.thread;
        p.mXlateTag = (uint16_t)(r.lmqtag & 1);
        if (r.op == xlate) {
            p.mTranslate = 1;
        } else {
            p.mPrefetch = 1;
            p.mPrefetchKind = r.op == dprefetch_trans ? 1 : 0;
        }
        break;
    }
    case PORT_STU: {
        StoreRequest &s = mCB->mStoreRequest;
        // Cleared first, because the table below leaves the data words alone and an ncstore sets
        // only its own side.
        s.mCacheable = s.mNoncacheable = s.mGuarded = s.mByteMask = 0;
        s.mData[0] = s.mData[1] = 0;
        s.mThread = r.thread;
        s.mAddr = r.addr;
        // One row for each opcode of this port other than ncstore. An opcode without a row would
        // keep both request flags at 0, so nothing would be presented.
        static const struct {
            uint8_t op, cacheable, noncacheable, mtype;
            uint32_t mask;
        } rows[] = {
            {store, 1, 0, 0, 0xFF}, {stcx, 1, 0, 2, 0xFF}, {stcx_fail, 1, 0, 3, 0xFF}, {dcbz, 1, 0, 4, 0},
            {eieio, 1, 1, 8, 0},    {lwsync, 0, 1, 9, 0},  {sync, 1, 1, 10, 0},
        };
        if (r.op == ncstore) {
            uint32_t mask;
            switch (r.size) {
            case 1:
                mask = 0x8000;
                break;
            case 2:
                mask = 0xC000;
                break;
            case 4:
                mask = 0xF000;
                break;
            case 8:
                mask = 0xFF00;
                break;
            default:
                // The only check of an ncstore size, so a wrong one in the file shows when the
                // request is driven, not when it is parsed.
                mFailed = true;
                mCB->fatalError("PerfCoreFileInput: illegal tsize for ncstore");
                return;
            }
            s.mNoncacheable = 1;
            s.mtype = 0;
            // The top bit of the 16-bit mask stands for the first byte of a 16-byte block. Size 4
            // gives 0xF000, and an address ending in 4 shifts it to 0x0F00. Bytes beyond the block
            // fall off the end.
            s.mByteMask = mask >> (r.addr & 0xF);
            s.mData[0] = s.mData[1] = r.data;
            break;
        }
        for (const auto &row : rows)
            if (row.op == r.op) {
                s.mCacheable = row.cacheable;
                s.mNoncacheable = row.noncacheable;
                s.mtype = row.mtype;
                s.mByteMask = row.mask;
            }
        break;
    }
    default:
        break;
    }
}

// Lists what still keeps the driver from finishing, and prints nothing when both queues are empty
// and no miss-queue entry waits. Translations in progress are not mentioned.
void PerfCoreFileInput::report(std::ostream &o)
{
    const std::pair<const char *, std::deque<Request> *> queues[] = {
        {"issue queue not empty:", &issueQueue},
        {"next cycle queue not empty:", &nextCycleQueue},
    };
    for (const auto &q : queues) {
        if (q.second->empty()) continue;
        o << q.first << std::endl;
        for (const Request &r : *q.second) {
            o << "  ";
            r.printme(o);
            o << std::endl;
        }
    }
    if (anyLmqBusy()) o << "lmq waiting for data" << std::endl;
}

void PerfCoreFileInput::end()
{
    if (mIn) mCB->closeStream(mIn);
}

// ---------------------------------------------------------------------------------------------
// The cache-initialisation file.

namespace
{
struct pendingPreloadAddr {
    uint64_t addr;
    int32_t drawer, mcm, chip, level;
    bool operator<(const pendingPreloadAddr &o) const
    {
        if (drawer != o.drawer) return drawer < o.drawer;
        if (mcm != o.mcm) return mcm < o.mcm;
        if (chip != o.chip) return chip < o.chip;
        if (level != o.level) return level < o.level;
        // Addresses are compared by 128-byte line: 0x1000 and 0x1040 are the same key, 0x1080 is
        // another. The level is compared above, so an L2 and an L3 entry for one line stay apart.
        return (addr >> 7) < (o.addr >> 7);
    }
};

struct pendingPreloadData {
    // `ord` is the position in the file. The map sorts by key, so initCaches() needs it to restore
    // the file order.
    int32_t state, ord, incl;
};

std::ostream &operator<<(std::ostream &o, const pendingPreloadData &d)
{
    static const char *const names[] = {"cL2_I",  "cL2_Ig", "cL2_In",  "cL2_S", "cL2_Sl", "cL2_T",
                                        "cL2_Te", "cL2_Tn", "cL2_Ten", "cL2_M", "cL2_Me", "cL2_Mu"};
    if (d.state >= 0 && d.state <= 11) o << names[d.state];
    return o << " ord: " << d.ord << " incl: " << std::hex << d.incl << std::dec;
}

const char *const L3_INIT = "CacheInitializer.CommandPort:InitL3CacheLine";
const char *const L2_INIT = "CacheInitializer.CommandPort:InitL2CacheLine";
} // namespace

int PerfCoreFileInput::nextCacheToken(std::istream &f, std::string &text, int &line)
{
    text.clear();
    for (;;) {
        int c = f.get();
        if (c == EOF) return Eof;
        if (c == ' ' || c == '\t') continue;
        // Unlike in the request file, a newline is mere white space here, so an initializer may
        // span several lines; it is still counted for the messages.
        if (c == '\n') {
            line++;
            continue;
        }
        if (isdigit(c)) {
            text += (char)c;
            while (isIntChar(f.peek()))
                text += (char)f.get();
            return int_const;
        }
        text += (char)c;
        switch (c) {
        case '=':
            return Equal;
        case ';':
            return Semicolon;
        case ',':
            return Comma;
        case '{':
            return LCurly;
        case '}':
            return RCurly;
        default:
            break;
        }
        if (!isalpha(c)) return Invalid;
        // A word runs up to a blank, ',', '=' or ';', so the dot and colon in the long initializer
        // names stay inside one token.
        for (int n = f.peek();
             n != EOF && n != ' ' && n != '\t' && n != '\n' && n != ',' && n != '=' && n != ';'; n = f.peek())
            text += (char)f.get();
        return Word;
    }
}

void PerfCoreFileInput::ICsyntax(const std::string &text, const char *message, int line)
{
    std::string s = "ormo init file " + preloadFileName + " line " + std::to_string(line) +
                    ": syntax error at '" + text + "': " + message;
    out() << s << std::endl;
    mFailed = true;
    mCB->fatalError(s);
}

// Parses the whole file into `pending` before a line is loaded, so a syntax error near the end
// leaves the caches without a partial set of lines.
void PerfCoreFileInput::initCaches(const std::string &path)
{
    std::ifstream f(path.c_str());
    if (!f.is_open()) {
        std::string s = "Can't open cache init file " + path + " for reading.";
        out() << s << std::endl;
        mFailed = true;
        mCB->fatalError(s);
        return;
    }
    int line = 1;
    std::string tok;
    // Each expectation reports its message and ends the reading when the token differs.
    auto expect = [&](int kind, const char *word, const char *message) {
        int t = nextCacheToken(f, tok, line);
        if (t == kind && (!word || tok == word)) return true;
        ICsyntax(tok, message, line);
        return false;
    };
    if (!expect(Word, "format", "Expected 'format'") || !expect(Equal, nullptr, "Expected '='") ||
        !expect(Word, "ormo", "Expected 'ormo'") || !expect(Semicolon, nullptr, "Expected ';'"))
        return;

    std::map<pendingPreloadAddr, pendingPreloadData> pending;
    int ord = 0;
    // At least one initializer, then more until the end of the file.
    for (int first = nextCacheToken(f, tok, line); first != Eof || ord == 0;
         first = nextCacheToken(f, tok, line)) {
        // An empty list also ends here: at least one initializer is required, so the loop is
        // entered even with Eof while `ord` is still 0.
        if (first != Word) return ICsyntax(tok, "Expected a word", line);
        int level = tok == L3_INIT ? 2 : tok == L2_INIT ? 15 : 0;
        if (!level) return ICsyntax(tok, "unexpected initializer", line);
        if (!expect(Equal, nullptr, "Expected '='") || !expect(LCurly, nullptr, "Expected '{'")) return;
        // Parameters may come in any order. One that is left out stays 0, and one given twice
        // keeps its last value.
        int64_t drawer = 0, mcm = 0, chip = 0, addr = 0, state = 0, iincl = 0, dincl = 0, node = 0;
        const std::pair<const char *, int64_t *> params[] = {
            {"Node", &node},          {"Drawer", &drawer},      {"MCM", &mcm},
            {"Chip", &chip},          {"Address", &addr},       {"State", &state},
            {"Iinclusivity", &iincl}, {"Dinclusivity", &dincl},
        };
        int t;
        do {
            if (!expect(Word, nullptr, "Expected a word")) return;
            std::string name = tok;
            if (!expect(Equal, nullptr, "Expected '='") || !expect(int_const, nullptr, "Expected a value"))
                return;
            char *end = nullptr;
            int64_t value = (int64_t)strtoull(tok.c_str(), &end, 0);
            if (*end) return ICsyntax(tok, "Unexpected character in int constant", line);
            int64_t *slot = nullptr;
            for (const auto &p : params)
                if (name == p.first) slot = p.second;
            if (!slot) return ICsyntax(name, "Unexpected initializer parameter", line);
            *slot = value;
            t = nextCacheToken(f, tok, line);
        } while (t == Comma);
        if (t != RCurly) return ICsyntax(tok, "Expected '}'", line);
        if (!expect(Semicolon, nullptr, "Expected ';'")) return;

        pendingPreloadAddr key{(uint64_t)addr, (int32_t)drawer, (int32_t)mcm, (int32_t)chip, level};
        // Iinclusivity goes into bit 0 and Dinclusivity into bit 1, so 0 and 1 give 2, and 1 and 1
        // give 3. L3 lines carry no such bits and get 0.
        pendingPreloadData value{(int32_t)state, ord++,
                                 level == 15 ? (int32_t)((iincl & 1) | ((dincl & 1) << 1)) : 0};
        if (debug)
            out() << (level == 2 ? "L3 preload: " : "L2 preload: ") << " D: " << drawer << " M: " << mcm
                  << " C: " << chip << " Addr: 0x" << std::hex << addr << std::dec << " " << value
                  << std::endl;
        // A second initializer for the same line replaces the state and also the position, so the
        // line is loaded at its later place.
        auto it = pending.find(key);
        if (it == pending.end())
            pending.emplace(key, value);
        else
            it->second = value; // the entry keeps the address of its first initializer
    }

    // Puts the entries back into file order. If initializers 0 and 2 name the same line, slot 0
    // stays null, slot 1 holds the other line and slot 2 the repeated one. The pointers stay valid
    // because the map is not changed any more.
    std::vector<const std::pair<const pendingPreloadAddr, pendingPreloadData> *> slots((size_t)ord, nullptr);
    for (const auto &entry : pending)
        slots[(size_t)entry.second.ord] = &entry;
    for (const auto *entry : slots) {
        // An empty slot belongs to an initializer that a later one replaced.
        if (!entry) continue;
        const pendingPreloadAddr &k = entry->first;
        const pendingPreloadData &d = entry->second;
        if (debug)
            out() << (k.level == 2 ? "Exec L3 preload: " : "Exec L2 preload: ") << " D: " << k.drawer
                  << " M: " << k.mcm << " C: " << k.chip << " Addr: 0x" << std::hex << k.addr << std::dec
                  << " " << d << std::endl;
        if (k.level == 2)
            mCB->loadL3((unsigned)k.mcm, (unsigned)k.chip, 0, k.addr, (eL3_States)d.state, {}, 0);
        else
            mCB->loadL2((unsigned)k.mcm, (unsigned)k.chip, 0, k.addr, (eL2_States)d.state, (unsigned)d.incl,
                        {}, 0);
    }
}
