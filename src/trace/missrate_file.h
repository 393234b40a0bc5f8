// MMRfile: a miss-rate file in memory (rows of path rates per core-count column): reader,
// row access by name and alias, writer, dump, and the adjustment toward target rates.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class MMRfile
{
  public:
    // Reads the file; a file that cannot be read leaves no rows and its message in `error`.
    explicit MMRfile(char *path);

    static int getMMRtok(FILE *f, std::string &tok);
    std::vector<double> *getvec(const char *name);
    void rdMmr(double &out, const char *name, int col);
    void try2rdMmr(double &out, const char *name, int col);
    void rdAliasMmr(double &out, const char *name, const char *name2, int col);
    void wrMmr(double value, const char *name, int col);
    void try2wrMmr(double value, const char *name, int col);
    void wrAliasMmr(double value, const char *name, const char *name2, int col);
    int writeMMR(char *path);
    void dump(FILE *f);

    void summarizeChanges(FILE *f);
    void describeColumnChanges(FILE *f, int col);
    void adj(double l2smt, double l2mpl, double l3smt, double l3mpl, int noL3, FILE *report, int col,
             double dLdMissL2Target, double iLdMissL2Target, double StMissL2Target,
             double CastoutL2modTarget);
    void adj2(double adjL2inv, double adjL3hit, double adjL3inv, double adjMem, FILE *report, int col);

    std::string spec;
    std::vector<int> index;
    std::map<std::string, std::vector<double>> data;
    std::map<std::string, std::vector<double>> orig;
    std::vector<std::string> names;
    // The first failure: a file that could not be read ("MMRfile <path> line <n>: ..."), a row that
    // is missing or present under both names, a refused adjustment. Empty while all went well.
    std::string error;

  private:
    void read(FILE *f);
    // Keeps the first failure.
    void note(const std::string &text);
};

// Checks that the values behind `list` (null-terminated) sum to `target`; a drift of up to 1% is
// corrected by scaling when `rescale` is set. 0 on success, 1 when the drift is larger.
int reconcile(double **list, double target, int rescale);
