// synCore options: the option vocabulary and the readers of the argument map.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "syncore/syncore.h"
#include "trace/perfcore/perfcore_drivers.h"

// Every option name the PerfCore configuration copies from section "perfcore" into a synCore's
// arguments, in read order; the last three repeat names listed before, as the table always has.
const char *const synCore::synCoreParamNames[] = {"TestName",
                                                  "Debug",
                                                  "DebugAfter",
                                                  "stopAfter",
                                                  "reportCycles",
                                                  "quiet",
                                                  "addrANDmask",
                                                  "longestLatency",
                                                  "reloadBeats",
                                                  "unifiedTags",
                                                  "nDataTags",
                                                  "nInstrTags",
                                                  "nXlateTags",
                                                  "dTagIdleDelay",
                                                  "iTagIdleDelay",
                                                  "xTagIdleDelay",
                                                  "coreID",
                                                  "nCores",
                                                  "threadsPerCore",
                                                  "coresPerChip",
                                                  "chipsPerNode",
                                                  "nodesPerPlane",
                                                  "coresPerLCOgroup",
                                                  "gxBusSelMask",
                                                  "gxAddrSelBit",
                                                  "L2STQbytes",
                                                  "L2STQsize",
                                                  "NCUSTQsize",
                                                  "L2LineSize",
                                                  "L3LineSize",
                                                  "L3sublines",
                                                  "L2assoc",
                                                  "L3assoc",
                                                  "L2Private",
                                                  "L2SetSelectMask",
                                                  "L3SetSelectMask",
                                                  "preloadL2",
                                                  "preloadL3",
                                                  "noRetryProbe",
                                                  "noPreloadI",
                                                  "memLocalBlockSize",
                                                  "memLocalBlockReal",
                                                  "coresPerMemBlock",
                                                  "reqDistrib",
                                                  "InfL2CPI",
                                                  "CPUutil",
                                                  "itvnLocalityI",
                                                  "memLocalityI",
                                                  "itvnLocalityD",
                                                  "memLocalityD",
                                                  "castoutLocality",
                                                  "localityMode",
                                                  "stallL2Miss",
                                                  "stallTime",
                                                  "L1DcorePenalty",
                                                  "L1IcorePenalty",
                                                  "L1XcorePenalty",
                                                  "loadQsize",
                                                  "storeQsize",
                                                  "dpfxlateQsize",
                                                  "dfetchReq",
                                                  "dprefetchReq",
                                                  "larxReq",
                                                  "xlateReq",
                                                  "ifetchReq",
                                                  "iprefetchReq",
                                                  "dfetchReqMissL2",
                                                  "xlateReqMissL2",
                                                  "ifetchReqMissL2",
                                                  "iprefetchReqMissL2",
                                                  "storeReqMissL2",
                                                  "CoreCastoutL2mod",
                                                  "BGkilladjust",
                                                  "dfetchL2weight",
                                                  "dprefetchL2weight",
                                                  "larxL2weight",
                                                  "xlateL2weight",
                                                  "ifetchL2weight",
                                                  "iprefetchL2weight",
                                                  "storeL2weight",
                                                  "stcxL2weight",
                                                  "L2MissIncludesIprefetch",
                                                  "preloadCOasLRU",
                                                  "NCloadReq",
                                                  "NCstoreReq",
                                                  "storeGatherFrac",
                                                  "pSingleStore",
                                                  "meanStoreBurst",
                                                  "storeReq",
                                                  "stcxReq",
                                                  "syncReq",
                                                  "NoL3",
                                                  "L2smtFactor",
                                                  "L2mplFactor",
                                                  "L2cpwFactor",
                                                  "L3smtFactor",
                                                  "L3mplFactor",
                                                  "L3cpwFactor",
                                                  "mmrAdjustMethod",
                                                  "mmradjL2inv",
                                                  "mmradjL3hit",
                                                  "mmradjL3inv",
                                                  "mmradjMem",
                                                  "mmrFile",
                                                  "mmrNcores",
                                                  "StHitL2Sx",
                                                  "StHitL2Tx",
                                                  "StMissL2",
                                                  "StMissL3",
                                                  "StHitL3Mx",
                                                  "StHitL3Sx",
                                                  "StHitL3Tx",
                                                  "StHitL4Mx",
                                                  "StHitL4Sx",
                                                  "StHitL4Tx",
                                                  "StMissHitChipL2Mx",
                                                  "StMissHitChipL2Sx",
                                                  "StMissHitChipL2Tx",
                                                  "StMissHitChipL3Mx",
                                                  "StMissHitChipL3Sx",
                                                  "StMissHitChipL3Tx",
                                                  "StMissHitChipL4Mx",
                                                  "StMissHitChipL4Sx",
                                                  "StMissHitChipL4Tx",
                                                  "StMissHitL2Sx",
                                                  "StMissHitL2Tx",
                                                  "StMissHitL2Mx",
                                                  "StMissHitL3Sx",
                                                  "StMissHitL3Tx",
                                                  "StMissHitL3Mx",
                                                  "StMissHitL4Sx",
                                                  "StMissHitL4Tx",
                                                  "StMissHitL4Mx",
                                                  "StMem",
                                                  "dLdMissL2",
                                                  "iLdMissL2",
                                                  "dLdMissL3",
                                                  "iLdMissL3",
                                                  "dLdHitL3",
                                                  "iLdHitL3",
                                                  "dLdMissHitChipL2Mx",
                                                  "dLdMissHitChipL2Tx",
                                                  "dLdMissHitChipL2Sx",
                                                  "iLdMissHitChipL2Mx",
                                                  "iLdMissHitChipL2Tx",
                                                  "iLdMissHitChipL2Sx",
                                                  "dLdMissHitChipL3Mx",
                                                  "dLdMissHitChipL3Tx",
                                                  "dLdMissHitChipL3Sx",
                                                  "iLdMissHitChipL3Mx",
                                                  "iLdMissHitChipL3Tx",
                                                  "iLdMissHitChipL3Sx",
                                                  "dLdMissHitChipL4Mx",
                                                  "dLdMissHitChipL4Tx",
                                                  "dLdMissHitChipL4Sx",
                                                  "iLdMissHitChipL4Mx",
                                                  "iLdMissHitChipL4Tx",
                                                  "iLdMissHitChipL4Sx",
                                                  "dLdMissHitL2Sx",
                                                  "iLdMissHitL2Sx",
                                                  "dLdMissHitL3Sx",
                                                  "iLdMissHitL3Sx",
                                                  "dLdMissHitL4Sx",
                                                  "iLdMissHitL4Sx",
                                                  "dLdMissHitL2Tx",
                                                  "iLdMissHitL2Tx",
                                                  "dLdMissHitL3Tx",
                                                  "iLdMissHitL3Tx",
                                                  "dLdMissHitL4Tx",
                                                  "iLdMissHitL4Tx",
                                                  "dLdMissHitL2Mx",
                                                  "iLdMissHitL2Mx",
                                                  "dLdMissHitL3Mx",
                                                  "iLdMissHitL3Mx",
                                                  "dLdMissHitL4Mx",
                                                  "iLdMissHitL4Mx",
                                                  "dLdMem",
                                                  "iLdMem",
                                                  "CastoutL2",
                                                  "CastoutL2mod",
                                                  "CastoutL3",
                                                  "CastoutL3mod",
                                                  "CastoutL4",
                                                  "CastoutL4mod",
                                                  "LCO",
                                                  "LCOnoData",
                                                  "DCBZ",
                                                  "Prefetch",
                                                  "IOLd",
                                                  "IOSt",
                                                  "DMALd",
                                                  "DMASt",
                                                  "DCBZ_BL_PDF_N",
                                                  "DCBZ_BL_PDF_mean",
                                                  "DCBZ_BL_PDF_X",
                                                  "DCBZ_BL_PDF_P",
                                                  "DCBZ_BIAT",
                                                  "L2OnlyLdAdj",
                                                  "L2OnlyStAdj",
                                                  "L2ILocFrac",
                                                  "L2DLocFrac",
                                                  "L2XLocFrac",
                                                  "StHitL2DClaimLocSx",
                                                  "StHitL2DClaimLocSxN",
                                                  "StHitL2DClaimRemSx",
                                                  "StHitL2DClaimRemSxN",
                                                  "StHitL2DClaimLocTx",
                                                  "StHitL2DClaimRemTx",
                                                  "StHitL2BGkillLocSx",
                                                  "StHitL2BGkillLocSxN",
                                                  "StHitL2BGkillRemSx",
                                                  "StHitL2BGkillRemSxN",
                                                  "LdMissHitShLocTx",
                                                  "StMissHitShLocTx",
                                                  "StMissHitShRemTx",
                                                  "LdMissHitTxLocS",
                                                  "LdMissHitTxLocSN",
                                                  "StMissHitTxLocS",
                                                  "StMissHitTxLocSN",
                                                  "StMissHitTxRemS",
                                                  "StMissHitTxRemSN",
                                                  "pExtraSxIsSl",
                                                  "pExtraSxTxInL2",
                                                  "IgLocL2_LocMem",
                                                  "IgLocL3_LocMem",
                                                  "IgNode_LocMem",
                                                  "IgLocL2_RemMem",
                                                  "IgLocL3_RemMem",
                                                  "IgNode_RemMem",
                                                  "IgLocL2_RemItvn",
                                                  "IgLocL3_RemItvn",
                                                  "IgNode_RemItvn",
                                                  "randomSeed",
                                                  "StHitL2DClaimChipSx",
                                                  "StHitL2DClaimChipSxN",
                                                  "StHitL2DClaimChipTx",
                                                  "StHitL2BGkillChipSx",
                                                  "StHitL2BGkillChipSxN",
                                                  "LdMissHitShChipTx",
                                                  "reqDistrib",
                                                  "coresPerMemBlock",
                                                  "memLocalBlockSize",
                                                  nullptr};

// Reads an integer option from args and falls back to dflt when it is absent or not wholly a
// number. Neither case stops the core: an absent option is silent, a malformed one leaves a line
// on stderr. A caller that must refuse a value checks the result itself, as initOptions does for
// reloadBeats.
long synCore::iarg(const char *name, long dflt)
{
    // Uses find because operator[] would insert an empty entry for a missing name, and havearg
    // would then report that option as given.
    auto it = args.find(name);
    if (it == args.end()) return dflt;
    // Points into the string held by the map, so no copy is made. It stays valid here because
    // nothing changes args before the return.
    const char *text = it->second.c_str();
    // Receives the position of the first character that strtoll did not use, which is what tells a
    // clean number from one with text behind it.
    char *end;
    // Base 0 lets the prefix choose the notation: "0x7F80" is hexadecimal and gives 32640, "010"
    // is octal and gives 8, and "10" is decimal. Masks can therefore be written in hexadecimal,
    // but a decimal number must not be padded with leading zeros. A number too large for long long
    // is held at the limit of the type and still counts as fully parsed.
    long long v = strtoll(text, &end, 0);
    // The whole text must be used up. "32K" stops at the K, "1.5" at the point and "8 " at the
    // trailing blank, so all three yield the default instead of 32, 1 or 8. Leading blanks are
    // skipped by strtoll and do no harm. An empty text leaves nothing unread, so it passes this
    // test and returns 0, not the default.
    if (*end != '\0') {
        // Names the core, the option, the rejected text and the default used instead, so a
        // mistyped setting can be traced although the run goes on.
        fprintf(stderr, "synCore %d arg %s '%s' wasn't fully parsed, using default %ld.\n", coreID, name,
                text, dflt);
        return dflt;
    }
    // Many callers narrow this result again, to int32_t or uint8_t. Whether the value fits its
    // member is decided at the call, not here.
    return (long)v;
}

// The floating-point counterpart of iarg, with the same fallback rules. Which of the two reads an
// option decides what may be written: "1.5" and "1e-3" are valid here, while iarg rejects them and
// returns its default. Whole numbers work in both.
double synCore::darg(const char *name, double dflt)
{
    auto it = args.find(name);
    // An absent option returns the default exactly as passed, so a caller can use a value outside
    // the normal range as its default, as initOptions does with -1 for dprefetchReq.
    if (it == args.end()) return dflt;
    const char *text = it->second.c_str();
    char *end;
    // strtod takes the decimal separator from the current locale; in the C locale that is a point.
    // It also accepts "inf" and "nan", so a caller that needs a finite number has to test for it.
    // There is no base to choose, and a leading zero does not mean octal: "010" is 10 here but 8
    // in iarg.
    double v = strtod(text, &end);
    // A unit or a percent sign makes the text invalid: "25%" stops at the sign and gives the
    // default, not 25 or 0.25. With "0,5" in the C locale the reading stops at the comma, with the
    // same outcome.
    if (*end != '\0') {
        // The default is printed with %g, which shows six significant digits, so a longer default
        // appears rounded in the message while the full value is returned.
        fprintf(stderr, "synCore %d arg %s '%s' wasn't fully parsed, using default %g.\n", coreID, name, text,
                dflt);
        return dflt;
    }
    return v;
}

// Tells an option that was given from one that was left out, which iarg and darg cannot do: a
// result equal to the default may come from either case.
bool synCore::havearg(const char *name)
{
    // Only the presence of the name counts. An option whose text cannot be parsed is still
    // reported as given, even though iarg or darg would return the default for it.
    return args.count(name) != 0;
}

// Splits a text such as "0.1 0.2 0.7" into a new array of three doubles and stores 3 in count.
// Numbers are separated by white space; a comma is an error. The caller owns the array and must
// release it with delete[]. One unreadable item rejects the whole list with a null result, so a
// caller never gets a shortened list in place of the one that was written.
double *synCore::parseListOfDoubles(const char *text, int *count)
{
    // The length is unknown until the end of the text, so the values are collected here first. The
    // vector also frees itself on the error return, where no array has been allocated yet.
    std::vector<double> values;
    // A null text is treated as an empty one and gives a list of no values, not an error.
    const char *p = text ? text : "";
    // Every pass either uses up at least one character or returns, so the loop ends for any
    // terminated text.
    while (*p) {
        char *end;
        double v = strtod(p, &end);
        // strtod leaves end at p when it finds no number. In "1, 2" the first pass reads 1 and
        // stops at the comma; the second cannot start there and the list is refused. A text of
        // blanks alone is refused too, unlike an empty one, which never enters the loop.
        if (end == p) {
            // Prints the whole text and then the part where reading stopped, which shows the
            // position of the bad item. Passing text to %s is fine even though the function
            // accepts null, because a null text does not get into the loop.
            fprintf(stderr, "parseListOfDoubles('%s') strtod didn't parse '%s'\n", text, p);
            // The count is left untouched on this path. initOptions sets its counters to 0
            // beforehand and also tests the pointer, so it does not depend on a value being
            // written here.
            return nullptr;
        }
        values.push_back(v);
        // The next number starts where this one ended, and a blank between them is not enforced:
        // "1-2" is read as 1 and -2, and "1.5.5" as 1.5 and 0.5.
        p = end;
        // strtod skips blanks before a number by itself, so this loop matters at the end of the
        // text. Without it "1 2 " would enter one more pass with only a blank left, find no number
        // there and lose the whole list.
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            p++;
    }
    // A caller that does not need the length may pass null. The length is not stored in the array,
    // so a caller that reads by index needs it, as initOptions does when it compares both counts
    // with DCBZ_BL_PDF_N.
    if (count) *count = (int)values.size();
    // For an empty list this allocates zero elements, which still gives a non-null pointer. Null
    // therefore means a parse error and nothing else, and the empty array has to be released like
    // any other.
    double *array = new double[values.size()];
    for (size_t i = 0; i < values.size(); i++)
        array[i] = values[i];
    // Ownership passes to the caller. initOptions keeps its two arrays in dcbzBLx and dcbzBLcpdf,
    // and the destructor of synCore deletes them.
    return array;
}
// A second name for the same table, not a copy, so a name added there is seen through both. No
// length goes with it: a reader walks it until the closing nullptr, so new names must be placed
// before that entry. Both the pointer and the entries are const, and the initial value is a
// constant address, so it is set before any dynamic initialisation runs.
const char *const *const synCoreParams = synCore::synCoreParamNames;
