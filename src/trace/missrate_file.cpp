// MMRfile: the tokenizer and strict reader of miss-rate files, row access, writer and dump.
#include "trace/missrate_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
// The file being read and its line, for the messages of the reader.
std::string readingPath;
// Moved by next() and back(), read by fail() and reset to 1 by the constructor. Being global, it
// serves one file at a time.
int readingLine = 1;

// Ends the reading of a file: caught by the constructor, which keeps the text as the error.
struct ReadFailure {
    std::string text;
};

[[noreturn]] void fail(const std::string &message)
{
    throw ReadFailure{message + " (" + readingPath + " line " + std::to_string(readingLine) + ")"};
}

// `fmt` may hold at most one %s, which receives the token; text beyond 511 characters is cut.
// Trailing newlines are dropped so that the position added by fail() stays on the same line.
[[noreturn]] void readerFail(const char *fmt, const std::string &tok)
{
    char text[512];
    snprintf(text, sizeof text, fmt, tok.c_str());
    std::string message = text;
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    fail(message);
}

[[noreturn]] void unexpected(const std::string &tok, const char *expected)
{
    fail("Unexpected token '" + tok + "' (expected " + expected + ").");
}

int next(FILE *f)
{
    int c = fgetc(f);
    if (c == '\n') readingLine++;
    return c;
}

void back(int c, FILE *f)
{
    // Undoes the count made by next(), so a newline that ends a name or number is counted once,
    // when it is read again.
    if (c == '\n') readingLine--;
    ungetc(c, f);
}

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

// Returns 0 at end of file, 1 for a tag, 2 '=', 3 ',', 4 ';', 5 a name and 6 a number; read()
// compares against these codes. No token starts with a minus sign, so a negative value fails.
int MMRfile::getMMRtok(FILE *f, std::string &tok)
{
    tok.clear();
    int c;
    do
        c = next(f);
    while (isBlank(c));
    if (c == EOF) return 0;
    tok += (char)c;
    switch (c) {
    case '<':
        // Blanks are kept, so "<cache specification>" is one token. If the file ends inside a tag,
        // the partial text is returned and matches no expected tag.
        while ((c = next(f)) != EOF) {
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
        while ((c = next(f)) != EOF && (isalnum(c) || c == '_'))
            tok += (char)c;
        if (c != EOF) back(c, f);
        return 5;
    }
    if (isdigit(c) || c == '.') {
        while ((c = next(f)) != EOF && (isdigit(c) || c == '.'))
            tok += (char)c;
        // Only a lower-case e starts an exponent: "1.5e-3" is one token, while in "1.5E-3" the
        // number ends at 1.5 and E begins a name.
        if (c == 'e') {
            tok += (char)c;
            c = next(f);
            if (c == '+' || c == '-') {
                tok += (char)c;
                c = next(f);
            }
            while (c != EOF && isdigit(c)) {
                tok += (char)c;
                c = next(f);
            }
        }
        if (c != EOF) back(c, f);
        return 6;
    }
    fail(std::string("Unknown character '") + (char)c + "' in MMRfile input.");
}

MMRfile::MMRfile(char *path)
{
    readingPath = path ? path : "";
    readingLine = 1;
    FILE *f = path ? fopen(path, "r") : nullptr;
    if (!f) {
        error = "Can't open .mmr file '" + readingPath + "'";
        return;
    }
    try {
        read(f);
    } catch (const ReadFailure &failure) {
        error = failure.text;
        // Rows read before the failure are dropped, so a caller never works on half a table;
        // fclose() below still runs.
        data.clear();
        orig.clear();
        names.clear();
    }
    fclose(f);
}

void MMRfile::read(FILE *f)
{
    std::string tok;
    int kind;
    // Tags before the specification are skipped whatever they say. The first token of another
    // kind, end of file included, stops the search and is refused.
    while ((kind = getMMRtok(f, tok)) == 1 && tok != "<cache specification>") {
    }
    if (kind != 1) readerFail("Unexpected token '%s' in MMRfile input.\n", tok);

    int c;
    do
        c = next(f);
    while (isBlank(c));
    // Copies raw text until a line starts with '<'. For "a\r\n<" the '\r' is dropped, the '\n' is
    // stored and the '<' is pushed back to open the <index> tag. writeMMR() relies on that stored
    // newline.
    for (;;) {
        if (c == EOF) readerFail("Unexpected EOF in MMRfile input.\n", "");
        if (c != '\r') spec += (char)c;
        if (c == '\r' || c == '\n') {
            int nextc = next(f);
            if (nextc == '<') {
                back(nextc, f);
                break;
            }
            c = nextc;
            continue;
        }
        c = next(f);
    }

    if (getMMRtok(f, tok) != 1 || tok != "<index>") unexpected(tok, "<index>");
    kind = getMMRtok(f, tok);
    while (kind == 6) {
        char *end;
        long v = strtol(tok.c_str(), &end, 10);
        // A number token may hold a dot or an exponent, where strtol stops: "1.5" is refused
        // instead of being cut to 1.
        if (*end != '\0') readerFail("unexpected character in index integer '%s'.\n", tok);
        index.push_back((int)v);
        kind = getMMRtok(f, tok);
        // The comma between index entries is optional, whereas the values of a row must be
        // separated by one.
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
        if (values.size() < index.size())
            fail("Row '" + name + "' has " + std::to_string(values.size()) + " values but <index> has " +
                 std::to_string(index.size()) + " entries.");
        // `names` keeps the file order, which the sorted map loses and which writeMMR() and dump()
        // follow. `orig` keeps the rates as read, since wrMmr() changes only `data`.
        names.push_back(name);
        data[name] = values;
        orig[name] = values;
    }
    if (kind != 1 || tok != "</body>") unexpected(tok, "</body>");
}

// The pointer leads into `data`, so writing through it changes the stored row. Null means that
// there is no such row.
std::vector<double> *MMRfile::getvec(const char *name)
{
    auto it = data.find(name);
    return it == data.end() ? nullptr : &it->second;
}

namespace
{
std::string missingRow(const char *name)
{
    return std::string("MMRfile: no row '") + name + "'.";
}

std::string twoNames(const char *name, const char *name2)
{
    return std::string("MMRfile: row present under both names '") + name + "' and '" + name2 + "'.";
}
} // namespace

// On failure `out` keeps its former value and the message goes to `error`; try2rdMmr() gives 0
// instead and records nothing.
void MMRfile::rdMmr(double &out, const char *name, int col)
{
    std::vector<double> *v = getvec(name);
    if (!v) return note(missingRow(name));
    if (col < 0 || (size_t)col >= v->size()) return note("MMRfile: no column " + std::to_string(col) + ".");
    out = (*v)[col];
}

void MMRfile::try2rdMmr(double &out, const char *name, int col)
{
    std::vector<double> *v = getvec(name);
    out = v && col >= 0 && (size_t)col < v->size() ? (*v)[col] : 0;
}

void MMRfile::rdAliasMmr(double &out, const char *name, const char *name2, int col)
{
    // A row may exist under one of the two names only. If neither exists, rdMmr() reports the
    // second name as missing.
    if (getvec(name)) {
        if (getvec(name2)) return note(twoNames(name, name2));
        rdMmr(out, name, col);
    } else {
        rdMmr(out, name2, col);
    }
}

void MMRfile::wrMmr(double value, const char *name, int col)
{
    std::vector<double> *v = getvec(name);
    if (!v) return note(missingRow(name));
    if (col < 0 || (size_t)col >= v->size()) return note("MMRfile: no column " + std::to_string(col) + ".");
    (*v)[col] = value;
}

void MMRfile::try2wrMmr(double value, const char *name, int col)
{
    std::vector<double> *v = getvec(name);
    if (v && col >= 0 && (size_t)col < v->size()) (*v)[col] = value;
}

void MMRfile::wrAliasMmr(double value, const char *name, const char *name2, int col)
{
    if (getvec(name)) {
        if (getvec(name2)) return note(twoNames(name, name2));
        wrMmr(value, name, col);
    } else {
        wrMmr(value, name2, col);
    }
}

void MMRfile::note(const std::string &text)
{
    if (error.empty()) error = text;
}

// Returns 1 if the file cannot be opened, otherwise the result of fclose(), which is nonzero when
// buffered text could not be written. Rates are rounded to six decimals.
int MMRfile::writeMMR(char *path)
{
    FILE *f = fopen(path, "w");
    if (!f) {
        fprintf(stderr, "Can't write MMR output to %s\n", path);
        return 1;
    }
    int w = 0;
    for (auto &row : data)
        w = std::max(w, (int)row.first.size());
    fputs("<miss rate file>\n<cache>\n<cache specification>\n", f);
    fputs(spec.c_str(), f);
    // Pads by the longest name plus three characters for " = ", so each index number stands above
    // its column of rates.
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
        // The extra blank balances the widths: 21 + 9 in the index line and 22 + 8 here both end
        // at character 30, for rates below 10.
        fprintf(f, "%-21s ", name.c_str());
        for (double v : data[name])
            fprintf(f, "%7.6f  ", v);
        fputc('\n', f);
    }
}
