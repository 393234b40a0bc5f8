// Miss-rate adjustment: reconcile, the two adjustment methods of MMRfile and their reports.
#include "trace/missrate_file.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// Rescales a table of miss rates, held as named rows with one column per index, while keeping the
// parts of the L2 misses in step with their totals. Both adjustment methods first snapshot the
// table into orig, then take one column at a time: read its rows into a map, reconcile parts with
// totals, change them, check again and write the rows back. adj grows rates by fractions and
// optional targets and carries on after a failed check, while adj2 multiplies groups of rows and
// stops at one. The reports divide data by orig, so they show the latest call alone.
int reconcile(double **list, double target, int rescale)
{
    double sum = 0;
    for (double **p = list; *p; p++)
        sum += **p;
    // With a sum of zero this gives an infinity for a nonzero target, which fails the test below,
    // and NaN for a zero target, which passes both comparisons and is accepted as an empty column.
    double ratio = target / sum;
    if (ratio > 1.01 || ratio < 0.99) {
        printf("MMR ADJUSTMENT FAILURE: reconcile drift ratio is %.4f targetSum=%.4f sum=%.4f\n", ratio,
               target, sum);
        return 1;
    }
    // Three bands result: a drift within 0.1% is left alone, one up to 1% is scaled away, and a
    // larger one has already failed. For a sum of 1.0, a target of 1.0005 changes nothing, 1.005
    // multiplies each part by 1.005, and 1.02 returns 1. The NaN test keeps a zero column from
    // being multiplied into NaN.
    if (!rescale || (ratio >= 0.999 && ratio <= 1.001) || std::isnan(ratio)) return 0;
    for (double **p = list; *p; p++)
        **p *= ratio;
    return 0;
}

namespace
{
// One column's values of a set of rows, read once and written back once.
struct Column {
    // A map keeps its elements in place when others are inserted, which the addresses handed out
    // by pointers() rely on. A name not yet present comes into being as 0.
    std::map<std::string, double> v;
    double &operator[](const std::string &name) { return v[name]; }
};

// Grows `rows` by the factor 1 + g, g = `adds` / (their sum + `rest`), and returns g. A zero
// divisor leaves the rows as they are and gives 0, rather than an infinity or NaN.
double growBy(Column &c, const std::vector<std::string> &rows, double rest, double adds)
{
    // `rest` takes part in the divisor but is not scaled here; its share of `adds` is left to the
    // caller as g * rest. With rows 2 and 3, rest 5 and adds 1, g is 0.1, the rows become 2.2 and
    // 3.3, and the other 0.5 is the caller's to place.
    double sum = rest;
    for (auto &r : rows)
        sum += c[r];
    if (sum == 0) return 0;
    double g = adds / sum;
    for (auto &r : rows)
        c[r] *= 1 + g;
    return g;
}

// Builds the null-terminated list that reconcile walks. The pointers refer into the column itself,
// so a list made once sees later changes to the values, and it must not outlive the column.
std::vector<double *> pointers(Column &c, const std::vector<std::string> &rows)
{
    std::vector<double *> p;
    for (auto &r : rows)
        p.push_back(&c[r]);
    p.push_back(nullptr);
    return p;
}

// The order matters: adjColumn fills W by position in this list, then uses W[0], W[1] and W[2] for
// dLd, iLd and St.
const char *const kKinds[] = {"dLd", "iLd", "St"};
const char *const kStates[] = {"Mx", "Sx", "Tx"};
const char *const kPlaces[] = {"L2", "L3", "L4", "ChipL2", "ChipL3", "ChipL4"};

// The 90 rows that adj reads and writes.
std::vector<std::string> adjRows()
{
    // Some of these rows, such as DCBZ, Prefetch and the IO and DMA ones, are not changed by
    // adjColumn and go back with the values they came with.
    std::vector<std::string> rows;
    for (const char *k : kKinds) {
        rows.push_back(std::string(k) + "MissL2");
        rows.push_back(std::string(k) + "MissL3");
        rows.push_back(std::string(k) + "Mem");
        for (const char *p : kPlaces)
            for (const char *s : kStates)
                rows.push_back(std::string(k) + "MissHit" + p + s);
    }
    for (const char *h : {"dLdHitL3", "iLdHitL3", "dLdHitL4", "iLdHitL4"})
        rows.push_back(h);
    for (const char *l : {"L2", "L3", "L4"})
        for (const char *s : kStates)
            rows.push_back(std::string("StHit") + l + s);
    for (const char *o :
         {"CastoutL2", "CastoutL2mod", "CastoutL3", "CastoutL3mod", "CastoutL4", "CastoutL4mod", "LCO",
          "LCOnoData", "DCBZ", "Prefetch", "IOLd", "IOSt", "DMALd", "DMASt"})
        rows.push_back(o);
    return rows;
}

// Lists the parts of both load kinds together, because they are reconciled against dLdMissL2 +
// iLdMissL2 and not kind by kind. HitL3 and HitL4 belong here since an access served there has
// still missed L2.
std::vector<std::string> adjLoadComponents()
{
    static const char *const tail[] = {"HitL3",           "HitL4",           "MissHitChipL2Mx",
                                       "MissHitChipL2Sx", "MissHitChipL2Tx", "MissHitChipL3Mx",
                                       "MissHitChipL3Sx", "MissHitChipL3Tx", "MissHitChipL4Mx",
                                       "MissHitChipL4Sx", "MissHitChipL4Tx", "MissHitL2Mx",
                                       "MissHitL2Sx",     "MissHitL2Tx",     "MissHitL3Mx",
                                       "MissHitL3Sx",     "MissHitL3Tx",     "MissHitL4Mx",
                                       "MissHitL4Sx",     "MissHitL4Tx",     "Mem"};
    std::vector<std::string> rows;
    for (const char *k : {"dLd", "iLd"})
        for (const char *t : tail)
            rows.push_back(std::string(k) + t);
    return rows;
}

// These parts must add up to StMissL2. The StHitL2 rows are left out because they are not L2
// misses.
const std::vector<std::string> kAdjStoreComponents = {
    "StHitL3Tx",         "StHitL3Sx",         "StHitL3Mx",         "StHitL4Tx",         "StHitL4Sx",
    "StHitL4Mx",         "StMissHitChipL2Tx", "StMissHitChipL2Sx", "StMissHitChipL2Mx", "StMissHitChipL3Tx",
    "StMissHitChipL3Sx", "StMissHitChipL3Mx", "StMissHitChipL4Tx", "StMissHitChipL4Sx", "StMissHitChipL4Mx",
    "StMissHitL2Mx",     "StMissHitL2Sx",     "StMissHitL2Tx",     "StMissHitL3Mx",     "StMissHitL3Sx",
    "StMissHitL3Tx",     "StMissHitL4Mx",     "StMissHitL4Sx",     "StMissHitL4Tx",     "StMem"};

// Adjusts one column in place. `deltas` is carried by the caller from column to column: column 0
// sets it and later columns reuse it, so column 0 has to come first.
void adjColumn(Column &c, int col, double l2adj, double l3adj, int noL3, double targets[4], double deltas[4])
{
    static const std::vector<std::string> load = adjLoadComponents();
    // Both lists stay valid for the whole function and serve again for the closing checks.
    std::vector<double *> lp = pointers(c, load), sp = pointers(c, kAdjStoreComponents);
    if (reconcile(lp.data(), c["dLdMissL2"] + c["iLdMissL2"], 1))
        printf("WARNING: reconcile of L2 load miss components failed\n");
    if (reconcile(sp.data(), c["StMissL2"], 1))
        printf("WARNING: reconcile of L2 store miss components failed\n");
    // Kept from before the targets are applied, so that the castouts can be scaled by the growth
    // in misses.
    const double D0 = c["dLdMissL2"], I0 = c["iLdMissL2"], S0 = c["StMissL2"];

    bool changed = false;
    if (targets[0] > 0) {
        // A target fixes the value of column 0 only; the other columns receive the same absolute
        // shift. With a target of 0.012 and 0.010 in column 0, 0.002 is added in each column. A
        // target of zero or less means none.
        if (col == 0) deltas[0] = targets[0] - c["dLdMissL2"];
        c["dLdMissL2"] += deltas[0];
        // The same amount goes into a component row, so the parts still add up to the raised or
        // lowered total.
        c["dLdHitL3"] += deltas[0];
        changed = true;
    }
    if (targets[1] > 0) {
        if (col == 0) deltas[1] = targets[1] - c["iLdMissL2"];
        c["iLdMissL2"] += deltas[1];
        c["iLdHitL3"] += deltas[1];
        changed = true;
    }
    if (targets[2] > 0) {
        if (col == 0) deltas[2] = targets[2] - c["StMissL2"];
        // Unlike the load targets, the store and castout targets can only raise a value; a
        // negative delta is ignored.
        if (deltas[2] > 0) {
            c["StMissL2"] += deltas[2];
            c["StHitL3Mx"] += deltas[2];
            changed = true;
        }
    }
    if (targets[3] > 0) {
        if (col == 0) deltas[3] = targets[3] - c["CastoutL2mod"];
        if (deltas[3] > 0) c["CastoutL2mod"] += deltas[3];
    }
    double before = D0 + I0 + S0;
    // CastoutL2 follows the total of L2 misses: if the targets take misses from 10 to 12, a
    // castout rate of 4 becomes 4.8 before l2adj is applied. A zero starting total leaves it
    // unscaled, which avoids a division by zero.
    double K = changed && before != 0
                   ? c["CastoutL2"] * (c["dLdMissL2"] + c["iLdMissL2"] + c["StMissL2"]) / before
                   : c["CastoutL2"];

    c["CastoutL2"] = K * (1 + l2adj);
    c["CastoutL2mod"] *= 1 + l2adj;
    auto l2served = [&](const std::string &k, std::initializer_list<const char *> rows) {
        double s = 0;
        for (const char *r : rows)
            s += c[k + r];
        return s;
    };
    // Rd, Ri and Rs are the misses left after the L2 and ChipL2 rows are taken off. They have to
    // be worked out before the totals grow below, or the growth would be counted in them.
    double Rd = c["dLdMissL2"] - l2served("dLd", {"MissHitL2Tx", "MissHitL2Sx", "MissHitL2Mx",
                                                  "MissHitChipL2Sx", "MissHitChipL2Tx", "MissHitChipL2Mx"});
    double Ri = c["iLdMissL2"] - l2served("iLd", {"MissHitL2Tx", "MissHitL2Sx", "MissHitL2Mx",
                                                  "MissHitChipL2Sx", "MissHitChipL2Tx", "MissHitChipL2Mx"});
    double Rs = c["StMissL2"] - l2served("St", {"MissHitL2Tx", "MissHitL2Sx", "MissHitL2Mx",
                                                "MissHitChipL2Mx", "MissHitChipL2Sx", "MissHitChipL2Tx"});
    // All three increments come from the totals before growth, and the same absolute amounts are
    // then added to the L2 and the L3 misses.
    double Fd = l2adj * c["dLdMissL2"], Fi = l2adj * c["iLdMissL2"], Fs = l2adj * c["StMissL2"];
    c["dLdMissL2"] += Fd;
    c["iLdMissL2"] += Fi;
    c["StMissL2"] += Fs;
    c["dLdMissL3"] += Fd;
    c["iLdMissL3"] += Fi;
    c["StMissL3"] += Fs;

    // Splits Fd between the Sx rows and the remainder Rd at one common rate. With Sx rows
    // totalling 2, Rd 8 and Fd 1, N is 0.1: the rows gain 0.2 and Xd is the other 0.8, placed
    // further down so that the parts keep matching the total.
    double N = growBy(c, {"dLdMissHitL2Sx", "dLdMissHitChipL2Sx"}, Rd, Fd);
    double Xd = N * Rd;
    double M = growBy(c, {"iLdMissHitL2Sx", "iLdMissHitChipL2Sx"}, Ri, Fi);
    double Xi = M * Ri;
    double B =
        growBy(c, {"StMissHitChipL2Mx", "StMissHitChipL2Sx", "StMissHitChipL2Tx", "StMissHitL2Sx"}, Rs, Fs);
    double Xs = B * Rs;

    // With noL3 equal to 1 the remainder goes straight to the Mem rows, and l3adj has no effect.
    if (noL3 == 1) {
        c["dLdMem"] += Xd;
        c["iLdMem"] += Xi;
        c["StMem"] += Xs;
    } else {
        for (const char *r : {"CastoutL3", "CastoutL3mod", "LCO", "LCOnoData"})
            c[r] *= 1 + l3adj;
        // W is the amount moved from L3 hits to the rows behind them. It is computed for all kinds
        // before any of the rows it sums are grown.
        double W[3];
        for (int k = 0; k < 3; k++) {
            std::string p = kKinds[k];
            W[k] =
                l3adj * (c[p + "MissHitL3Sx"] + c[p + "Mem"] + c[p + "MissHitL3Tx"] + c[p + "MissHitL3Mx"] +
                         c[p + "MissHitChipL3Sx"] + c[p + "MissHitChipL3Tx"] + c[p + "MissHitChipL3Mx"]);
        }
        // L3 hits gain the extra L2 misses and lose what is moved on; the growBy calls below add W
        // back elsewhere, so the sum of the parts rises by Xd alone.
        c["dLdHitL3"] += Xd - W[0];
        c["iLdHitL3"] += Xi - W[1];
        // Stores have three L3 hit rows, so the net change is shared among them in proportion to
        // their values. If all three are zero, nothing is added.
        growBy(c, {"StHitL3Mx", "StHitL3Sx", "StHitL3Tx"}, 0, Xs - W[2]);
        for (int k = 0; k < 3; k++) {
            std::string p = kKinds[k];
            // MissHitL3Tx and MissHitL3Mx count towards W but are not grown, so these five rows
            // can rise by more than l3adj. With 8 in the five, 2 in the other two and l3adj 0.1, W
            // is 1 and the five grow by 0.125.
            growBy(c,
                   {p + "MissHitChipL3Tx", p + "MissHitChipL3Mx", p + "MissHitChipL3Sx", p + "MissHitL3Sx",
                    p + "Mem"},
                   0, W[k]);
        }
    }
    // Here reconcile only checks, without rescaling. A failure prints a warning and the column is
    // still written back.
    if (reconcile(lp.data(), c["dLdMissL2"] + c["iLdMissL2"], 0))
        printf("WARNING: reconcile of l2ldMissComp failed (2)\n");
    if (reconcile(sp.data(), c["StMissL2"], 0)) printf("WARNING: reconcile of l2stMissComp failed (2)\n");
}
} // namespace

// The smt and mpl parts are fractions that are added per level, so 0.1 and 0.05 give a growth of
// 15%. `col` selects what is reported, not what is adjusted: every column is adjusted.
void MMRfile::adj(double l2smt, double l2mpl, double l3smt, double l3mpl, int noL3, FILE *report, int col,
                  double dLdMissL2Target, double iLdMissL2Target, double StMissL2Target,
                  double CastoutL2modTarget)
{
    orig = data;
    double l2adj = l2smt + l2mpl, l3adj = l3smt + l3mpl;
    // Only the sums are tested, so one negative part is accepted if the other outweighs it. On
    // refusal the data stays unchanged and no report is printed, though orig has already been
    // replaced.
    if (l2adj < 0 || l3adj < 0) {
        char text[160];
        snprintf(text, sizeof text, "MMRfile::adj : negative adjustment (l2adj=%g l3adj=%g)", l2adj, l3adj);
        return note(text);
    }
    static const std::vector<std::string> rows = adjRows();
    double targets[4] = {dLdMissL2Target, iLdMissL2Target, StMissL2Target, CastoutL2modTarget};
    // Declared outside the loop so that the shifts found in column 0 reach the later columns.
    double deltas[4] = {0, 0, 0, 0};
    for (int c = 0; c < (int)index.size(); c++) {
        Column values;
        for (auto &r : rows)
            rdMmr(values[r], r.c_str(), c);
        adjColumn(values, c, l2adj, l3adj, noL3, targets, deltas);
        for (auto &r : rows)
            wrMmr(values[r], r.c_str(), c);
    }
    if (report) {
        fprintf(report, "MMRfile::adj(l2smt=%.3f,l2mpl=%.3f,l3smt=%.3f,l3mpl=%.3f,noL3=%d)\n", l2smt, l2mpl,
                l3smt, l3mpl, noL3);
        if (col >= 0)
            describeColumnChanges(report, col);
        else
            summarizeChanges(report);
    }
}

namespace
{
// Selects which pair of read and write calls adj2 uses for a row. name2 is passed on for Alias
// rows only, and the value is kept under `name` in every case.
enum Access { Required, Alias, Optional };
struct Adj2Row {
    const char *name, *name2;
    Access access;
};

// Each row that adj2 scales or sums must be listed here; one missing from the table would count as
// 0 and its result would not be written back.
const Adj2Row kAdj2Rows[] = {
    {"dLdMissL2", nullptr, Required},
    {"dLdMissHitL2M", nullptr, Required},
    {"dLdMissHitL2T", nullptr, Required},
    {"dLdHitL3", nullptr, Required},
    {"dLdMissHitL3M", nullptr, Required},
    {"dLdMissHitL3T", nullptr, Required},
    {"dLdMem", nullptr, Required},
    {"iLdMissL2", nullptr, Required},
    {"iLdMissHitL2M", nullptr, Required},
    {"iLdMissHitL2T", nullptr, Required},
    {"iLdHitL3", nullptr, Required},
    {"iLdMissHitL3M", nullptr, Required},
    {"iLdMissHitL3T", nullptr, Required},
    {"iLdMem", nullptr, Required},
    {"StMissL2", nullptr, Required},
    {"CastoutL2", nullptr, Required},
    {"StMissHitL2M", nullptr, Required},
    {"StMissHitL2T", nullptr, Required},
    {"StHitL3Mx", nullptr, Required},
    {"StHitL3DClaim", nullptr, Required},
    {"StHitL3BGkill", nullptr, Required},
    {"CastoutL3", nullptr, Required},
    {"StMissHitL3M", nullptr, Required},
    {"StMissHitL3T", nullptr, Required},
    {"StMem", nullptr, Required},
    {"dLdMissHitL2Sh", "dLdMissHitL2Sx", Alias},
    {"dLdMissHitL3Sh", "dLdMissHitL3Sx", Alias},
    {"iLdMissHitL2Sh", "iLdMissHitL2Sx", Alias},
    {"iLdMissHitL3Sh", "iLdMissHitL3Sx", Alias},
    {"StMissHitL2Sh", "StMissHitL2Sx", Alias},
    {"StMissHitL3Sh", "StMissHitL3Sx", Alias},
    {"dLdMissHitChipL2", nullptr, Optional},
    {"iLdMissHitChipL2", nullptr, Optional},
    {"dLdMissHitChipL3", nullptr, Optional},
    {"iLdMissHitChipL3", nullptr, Optional},
    {"StMissHitChipL2Mx", nullptr, Optional},
    {"StMissHitChipL2DClaim", nullptr, Optional},
    {"StMissHitChipL2BGkill", nullptr, Optional},
    {"CastoutL2mod", nullptr, Optional},
    {"CastoutL2exc", nullptr, Optional},
    {"StMissHitChipL3Mx", nullptr, Optional},
    {"StMissHitChipL3DClaim", nullptr, Optional},
    {"StMissHitChipL3BGkill", nullptr, Optional},
};

// The ten parts of one load kind. adj2 adds them up again to get that kind's new MissL2, so a row
// left out would drop out of the total.
std::vector<std::string> adj2LoadKind(const std::string &k)
{
    std::vector<std::string> rows;
    for (const char *t : {"MissHitChipL2", "MissHitL2Sh", "MissHitL2T", "MissHitL2M", "HitL3",
                          "MissHitChipL3", "MissHitL3Sh", "MissHitL3T", "MissHitL3M", "Mem"})
        rows.push_back(k + t);
    return rows;
}

const std::vector<std::string> kAdj2Store = {"StMissHitChipL2Mx",
                                             "StMissHitChipL2DClaim",
                                             "StMissHitChipL2BGkill",
                                             "StMissHitL2Sh",
                                             "StMissHitL2T",
                                             "StMissHitL2M",
                                             "StHitL3Mx",
                                             "StHitL3DClaim",
                                             "StHitL3BGkill",
                                             "StMissHitChipL3Mx",
                                             "StMissHitChipL3DClaim",
                                             "StMissHitChipL3BGkill",
                                             "StMissHitL3Sh",
                                             "StMissHitL3T",
                                             "StMissHitL3M",
                                             "StMem"};

// The L2 and L3 lists made here, with the l3hit and mem lists in adj2, cover each load and store
// component exactly once, so no component is scaled twice or skipped.
std::vector<std::string> adj2Interventions(const std::string &l)
{
    std::vector<std::string> rows;
    for (std::string k : {"dLd", "iLd"}) {
        rows.push_back(k + "MissHitChip" + l);
        for (const char *s : {"Sh", "T", "M"})
            rows.push_back(k + "MissHit" + l + s);
    }
    for (const char *s : {"Mx", "DClaim", "BGkill"})
        rows.push_back("StMissHitChip" + l + s);
    for (const char *s : {"Sh", "T", "M"})
        rows.push_back("StMissHit" + l + s);
    return rows;
}

double sumOf(Column &c, const std::vector<std::string> &rows)
{
    double s = 0;
    for (auto &r : rows)
        s += c[r];
    return s;
}

std::string adj2Fail(const char *what, int n)
{
    return std::string("MMRfile::adj2 : Reconcile of L2 ") + what + " miss components failed (" +
           std::to_string(n) + ")";
}
} // namespace

// The four arguments are multipliers, not the added fractions that adj takes: 1 leaves a group as
// it is and 1.2 raises it by 20%.
void MMRfile::adj2(double adjL2inv, double adjL3hit, double adjL3inv, double adjMem, FILE *report, int col)
{
    orig = data;
    const std::vector<std::string> dLoad = adj2LoadKind("dLd"), iLoad = adj2LoadKind("iLd");
    std::vector<std::string> load = dLoad;
    load.insert(load.end(), iLoad.begin(), iLoad.end());
    const std::vector<std::string> l2inv = adj2Interventions("L2"), l3inv = adj2Interventions("L3");
    const std::vector<std::string> l3hit = {"dLdHitL3", "iLdHitL3", "StHitL3Mx", "StHitL3DClaim",
                                            "StHitL3BGkill"};
    const std::vector<std::string> mem = {"dLdMem", "iLdMem", "StMem"};
    for (int c = 0; c < (int)index.size(); c++) {
        Column v;
        for (const Adj2Row &r : kAdj2Rows) {
            // v[r.name] creates the entry as 0 before the call, so a value that the call leaves
            // untouched enters the sums as 0.
            if (r.access == Required) rdMmr(v[r.name], r.name, c);
            if (r.access == Alias) rdAliasMmr(v[r.name], r.name, r.name2, c);
            if (r.access == Optional) try2rdMmr(v[r.name], r.name, c);
        }
        std::vector<double *> lp = pointers(v, load), sp = pointers(v, kAdj2Store);
        // A failure ends the whole call: columns already done keep their new values, this one and
        // the later ones stay as they were, and no report is printed.
        if (reconcile(lp.data(), v["dLdMissL2"] + v["iLdMissL2"], 1)) return note(adj2Fail("Ld", 1));
        if (reconcile(sp.data(), v["StMissL2"], 1)) return note(adj2Fail("St", 1));
        // Taken after the parts are reconciled and before they are scaled, as the base for the
        // castout ratio.
        const double before = v["dLdMissL2"] + v["iLdMissL2"] + v["StMissL2"];
        for (auto &r : l2inv)
            v[r] *= adjL2inv;
        for (auto &r : l3hit)
            v[r] *= adjL3hit;
        for (auto &r : l3inv)
            v[r] *= adjL3inv;
        for (auto &r : mem)
            v[r] *= adjMem;
        // The totals are rebuilt from the scaled parts, where adj instead changes totals and parts
        // side by side.
        v["dLdMissL2"] = sumOf(v, dLoad);
        v["iLdMissL2"] = sumOf(v, iLoad);
        v["StMissL2"] = sumOf(v, kAdj2Store);
        double ratio = (v["dLdMissL2"] + v["iLdMissL2"] + v["StMissL2"]) / before;
        // A column without misses would give NaN or an infinity here; 1 keeps its castouts
        // unchanged.
        if (before == 0) ratio = 1;
        // Castouts from L2 move with the total of L2 misses: from 10 to 12 misses they grow by
        // 1.2. CastoutL3 is read and written back without scaling.
        for (const char *r : {"CastoutL2", "CastoutL2mod", "CastoutL2exc"})
            v[r] *= ratio;
        if (reconcile(lp.data(), v["dLdMissL2"] + v["iLdMissL2"], 0)) return note(adj2Fail("Ld", 2));
        if (reconcile(sp.data(), v["StMissL2"], 0)) return note(adj2Fail("St", 2));
        // Rows go back through the same kind of access they were read with.
        for (const Adj2Row &r : kAdj2Rows) {
            if (r.access == Required) wrMmr(v[r.name], r.name, c);
            if (r.access == Alias) wrAliasMmr(v[r.name], r.name, r.name2, c);
            if (r.access == Optional) try2wrMmr(v[r.name], r.name, c);
        }
    }
    if (report) {
        fprintf(report, "MMRfile::adj2(adjL2inv=%.3f,adjL3hit=%.3f,adjL3inv=%.3f,adjMem=%.3f)\n", adjL2inv,
                adjL3hit, adjL3inv, adjMem);
        if (col >= 0)
            describeColumnChanges(report, col);
        else
            summarizeChanges(report);
    }
}

void MMRfile::summarizeChanges(FILE *f)
{
    fprintf(f, "MMR Adjustment deltas\n");
    fprintf(f, "%-21s", "index");
    for (int i : index)
        fprintf(f, "%7d ", i);
    fputc('\n', f);
    for (auto &name : names) {
        fprintf(f, "%-21s ", name.c_str());
        const std::vector<double> &now = data[name], &was = orig[name];
        // Stops at the shorter of the two rows, so no column is read that only one of them has.
        for (size_t c = 0; c < now.size() && c < was.size(); c++) {
            // Prints new over old, so 1.0000 means unchanged and 0.010 raised to 0.012 shows
            // 1.2000. A rate that rose from zero shows inf., and one that was and stays zero shows
            // 0.0000.
            if (was[c] != 0)
                fprintf(f, "%6.4f  ", now[c] / was[c]);
            else if (now[c] != 0)
                fprintf(f, "%6s", "inf.");
            else
                fprintf(f, "%6.4f  ", 0.0);
        }
        fputc('\n', f);
    }
}

// `col` must be a valid column number, since it subscripts index, orig and data without a check;
// the callers here test only that it is not negative.
void MMRfile::describeColumnChanges(FILE *f, int col)
{
    fprintf(f, "MMR Adjustment changes for index %d (col %d)\n", index[col], col);
    fprintf(f, "%-25s %9s %9s %7s\n", "Field", "MMR val", "Adj val", "delta");
    for (auto &name : names) {
        double was = orig[name][col], now = data[name][col];
        fprintf(f, "%-25s %9.6f %9.6f ", name.c_str(), was, now);
        // The delta column holds the ratio of new to old, not their difference.
        if (was != 0)
            fprintf(f, "%7.4f\n", now / was);
        else if (now != 0)
            fprintf(f, "%7s", "inf.\n");
        else
            fprintf(f, "%7.4f\n", 0.0);
    }
}
