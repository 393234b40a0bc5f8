// MMRfile: the tokenizer and strict reader of miss-rate files, row access, writer and dump.
#include "trace/missrate_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
[[noreturn]] void readerFail(const char *fmt, const std::string &tok)
{
    fprintf(stderr, fmt, tok.c_str());
    exit(1);
}

[[noreturn]] void unexpected(const std::string &tok, const char *expected)
{
    fprintf(stderr, "Unexpected token in MMRfile: '%s' (expected %s).\n", tok.c_str(), expected);
    exit(1);
}

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

int MMRfile::getMMRtok(FILE *f, std::string &tok)
{
    tok.clear();
    int c;
    do
        c = fgetc(f);
    while (isBlank(c));
    if (c == EOF) return 0;
    tok += (char)c;
    switch (c) {
    case '<':
        while ((c = fgetc(f)) != EOF) {
            tok += (char)c;
            if (c == '>') break;
        }
        return 1;
    case '=':
        return 2;
    case ',':
        return 3;
    case ';':
        return 4;
    default:
        break;
    }
    if (isalpha(c) || c == '_') {
        while ((c = fgetc(f)) != EOF && (isalnum(c) || c == '_'))
            tok += (char)c;
        if (c != EOF) ungetc(c, f);
        return 5;
    }
    if (isdigit(c) || c == '.') {
        while ((c = fgetc(f)) != EOF && (isdigit(c) || c == '.'))
            tok += (char)c;
        if (c == 'e') {
            tok += (char)c;
            c = fgetc(f);
            if (c == '+' || c == '-') {
                tok += (char)c;
                c = fgetc(f);
            }
            while (c != EOF && isdigit(c)) {
                tok += (char)c;
                c = fgetc(f);
            }
        }
        if (c != EOF) ungetc(c, f);
        return 6;
    }
    fprintf(stderr, "Unknown character '%c' in MMRfile input.\n", c);
    exit(1);
}

MMRfile::MMRfile(char *path)
{
    FILE *f = fopen(path, "r");
    if (!f) readerFail("Can't open .mmr file '%s'\n", path);
    std::string tok;
    int kind;
    while ((kind = getMMRtok(f, tok)) == 1 && tok != "<cache specification>") {
    }
    if (kind != 1) readerFail("Unexpected token '%s' in MMRfile input.\n", tok);

    int c;
    do
        c = fgetc(f);
    while (isBlank(c));
    for (;;) {
        if (c == EOF) readerFail("Unexpected EOF in MMRfile input.\n", "");
        if (c != '\r') spec += (char)c;
        if (c == '\r' || c == '\n') {
            int next = fgetc(f);
            if (next == '<') {
                ungetc(next, f);
                break;
            }
            c = next;
            continue;
        }
        c = fgetc(f);
    }

    if (getMMRtok(f, tok) != 1 || tok != "<index>") unexpected(tok, "<index>");
    kind = getMMRtok(f, tok);
    while (kind == 6) {
        char *end;
        long v = strtol(tok.c_str(), &end, 10);
        if (*end != '\0') readerFail("unexpected character in index integer '%s'.\n", tok);
        index.push_back((int)v);
        kind = getMMRtok(f, tok);
        if (kind == 3) kind = getMMRtok(f, tok);
    }
    if (kind != 1 || tok != "</index>") unexpected(tok, "</index>");
    if (getMMRtok(f, tok) != 1 || tok != "<body>") unexpected(tok, "<body>");

    for (;;) {
        kind = getMMRtok(f, tok);
        if (kind != 5) break;
        std::string name = tok;
        if (getMMRtok(f, tok) != 2) unexpected(tok, "=");
        std::vector<double> values;
        for (;;) {
            if (getMMRtok(f, tok) != 6) unexpected(tok, "number");
            values.push_back(strtod(tok.c_str(), nullptr));
            kind = getMMRtok(f, tok);
            if (kind == 4) break;
            if (kind != 3) unexpected(tok, ",");
        }
        // Every column is read by index: a short row would be read past its end.
        if (values.size() < index.size()) {
            fprintf(stderr, "Row '%s' has %d values but <index> has %d entries.\n", name.c_str(),
                    (int)values.size(), (int)index.size());
            exit(1);
        }
        names.push_back(name);
        data[name] = values;
        orig[name] = values;
    }
    if (kind != 1 || tok != "</body>") unexpected(tok, "</body>");
    fclose(f);
}

std::vector<double> *MMRfile::getvec(const char *name)
{
    auto it = data.find(name);
    return it == data.end() ? nullptr : &it->second;
}

namespace
{
[[noreturn]] void missingRow(const char *name)
{
    fprintf(stderr, "MMRfile: no row '%s'.\n", name);
    exit(1);
}

[[noreturn]] void twoNames(const char *name, const char *name2)
{
    fprintf(stderr, "MMRfile: row present under both names '%s' and '%s'.\n", name, name2);
    exit(1);
}
} // namespace

void MMRfile::rdMmr(double &out, const char *name, int col)
{
    std::vector<double> *v = getvec(name);
    if (!v) missingRow(name);
    out = (*v)[col];
}

void MMRfile::try2rdMmr(double &out, const char *name, int col)
{
    std::vector<double> *v = getvec(name);
    out = v ? (*v)[col] : 0;
}

void MMRfile::rdAliasMmr(double &out, const char *name, const char *name2, int col)
{
    if (getvec(name)) {
        if (getvec(name2)) twoNames(name, name2);
        rdMmr(out, name, col);
    } else {
        rdMmr(out, name2, col);
    }
}

void MMRfile::wrMmr(double value, const char *name, int col)
{
    std::vector<double> *v = getvec(name);
    if (!v) missingRow(name);
    (*v)[col] = value;
}

void MMRfile::try2wrMmr(double value, const char *name, int col)
{
    if (std::vector<double> *v = getvec(name)) (*v)[col] = value;
}

void MMRfile::wrAliasMmr(double value, const char *name, const char *name2, int col)
{
    if (getvec(name)) {
        if (getvec(name2)) twoNames(name, name2);
        wrMmr(value, name, col);
    } else {
        wrMmr(value, name2, col);
    }
}

int MMRfile::writeMMR(char *path)
{
    FILE *f = fopen(path, "w");
    if (!f) {
        fprintf(stderr, "Can't write MMR output to %s\n", path);
        exit(1);
    }
    int w = 0;
    for (auto &row : data)
        w = std::max(w, (int)row.first.size());
    fputs("<miss rate file>\n<cache>\n<cache specification>\n", f);
    fputs(spec.c_str(), f);
    fprintf(f, "<index>\n%-*s   ", w, " ");
    for (size_t i = 0; i < index.size(); i++)
        fprintf(f, "%9d%s", index[i], i + 1 < index.size() ? ", " : " ");
    fputs("\n</index>\n<body>\n", f);
    for (auto &name : names) {
        fprintf(f, "%-*s = ", w, name.c_str());
        const std::vector<double> &v = data[name];
        for (size_t i = 0; i < v.size(); i++)
            fprintf(f, "%s%9.6f", i ? ", " : "", v[i]);
        fputs(";\n", f);
    }
    fputs("</body>\n</cache specification>\n</cache>\n</miss rate file>\n", f);
    return fclose(f);
}

void MMRfile::dump(FILE *f)
{
    fprintf(f, "%-21s", "index");
    for (int i : index)
        fprintf(f, "%9d ", i);
    fputc('\n', f);
    for (auto &name : names) {
        fprintf(f, "%-21s ", name.c_str());
        for (double v : data[name])
            fprintf(f, "%7.6f  ", v);
        fputc('\n', f);
    }
}
