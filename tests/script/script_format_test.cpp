// The script text format: keyword lines, values, sizes and resolution.
#include "app/tenaxo.h"
#include "script/script_format.h"

#include <gtest/gtest.h>

using namespace tnx;
using namespace tnx::script;

namespace {
QString S(const char* s)
{
    return QString::fromLatin1(s);
}
} // namespace

TEST(ScriptFormat, KeywordLinesAreWholeLinesInAnyCase)
{
    struct Case {
        const char* line;
        const char* keyword;
        bool is;
    };
    const Case cases[] = {
        { "site:", "site:", true },
        { "SITE:", "site:", true },
        { "Site:", "site:", true },
        { "FILE:", "file:", true },
        { "TenaxoScript:", "tenaxoscript:", true },
        { "EndScript!", "endscript!", true },
        { " site:", "site:", false }, // a leading blank
        { "site: ", "site:", false }, // a trailing blank
        { "site:\t", "site:", false },
        { "site: http://example.invalid/", "site:", false },
        { "files:", "file:", false },
        { "<!-- tenaxoscript:", "tenaxoscript:", false },
        { "", "site:", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isKeyword(S(c.line), c.keyword), c.is) << c.line;
}

TEST(ScriptFormat, ValuesAreTakenApartSizeFirstThenNameThenAddress)
{
    struct Case {
        const char* value;
        const char* url;
        const char* name;
        qint64 size;
    };
    const Case cases[] = {
        { "a.zip*100>b.zip", "a.zip", "", 100 }, // the name is lost behind the "*"
        { "a.zip>b.zip*100", "a.zip", "b.zip", 100 },
        { "tool.zip*524288", "tool.zip", "", 524288 },
        { "http://example.invalid/manuals/guide.pdf>manual.pdf", "http://example.invalid/manuals/guide.pdf",
            "manual.pdf", 0 },
        { "", "", "", 0 }, // an empty value stays empty
        { " a.zip ", " a.zip ", "", 0 }, // the address is not trimmed
        { "a.zip>b>c.zip", "a.zip", "b>c.zip", 0 }, // first ">" only
        { "a.zip*1*2", "a.zip", "", 1 }, // first "*" only; the number ends at the second
        { "a.zip*big", "a.zip", "", 0 },
        { "a.zip>", "a.zip", "", 0 },
        { "*7", "", "", 7 },
        { "http://example.invalid/a.zip?1", "http://example.invalid/a.zip?1", "", 0 },
    };
    for (const Case& c : cases) {
        const Value v = parseValue(S(c.value));
        EXPECT_EQ(v.url, S(c.url)) << c.value;
        EXPECT_EQ(v.localName, S(c.name)) << c.value;
        EXPECT_EQ(v.size, c.size) << c.value;
    }
}

TEST(ScriptFormat, SizeIsTheLeadingDecimalNumberRoundedHalfToEven)
{
    struct Case {
        const char* text;
        qint64 n;
    };
    const Case cases[] = {
        { "100", 100 },
        { "   100", 100 },
        { "1 000 000", 1000000 }, // spaces are skipped inside the number too
        { "12 .5", 12 }, // ...and around the point: 12.5, half to even
        { "100 >b.zip", 100 },
        { "100>b.zip", 100 },
        { "0.5", 0 },
        { "1.5", 2 },
        { "2.5", 2 },
        { "3.5", 4 },
        { "2.50000000000000000001", 3 }, // just above a half, beyond a double's precision
        { "2.4999", 2 },
        { "2.51", 3 },
        { "2.6", 3 },
        { ".5", 0 },
        { ".6", 1 },
        { ".", 0 },
        { "007", 7 },
        { "1.2.3", 1 }, // a second point ends the number
        { "1e3", 1 }, // no exponent
        { "-5", 0 },
        { "+5", 0 }, // no sign
        { "\t5", 0 }, // only spaces are skipped
        { "abc", 0 },
        { "", 0 },
        { "  ", 0 },
        { "9223372036854775807", Q_INT64_C(9223372036854775807) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(readNumber(S(c.text)), c.n) << c.text;

    for (const char* tooBig : { "9223372036854775808", "9223372036854775807.5", "99999999999999999999999" }) {
        try {
            readNumber(S(tooBig));
            ADD_FAILURE() << tooBig << " did not overflow";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number, 6) << tooBig;
        }
    }
}

TEST(ScriptFormat, AbsoluteFileValues)
{
    struct Case {
        const char* value;
        bool absolute;
    };
    const Case cases[] = {
        { "http://example.invalid/a.zip", true },
        { "HTTP://EXAMPLE.INVALID/A.ZIP", true },
        { "mirror=http://example.invalid/a.zip", true }, // "http://" anywhere
        { "FTP://ftp.example.invalid/pub/a.tgz", true },
        { "ftptools.zip", true }, // begins with "ftp"
        { "https://secure.invalid/a.zip", true }, // secure addresses count too
        { "HTTPS://Secure.invalid/a.zip", true },
        { "a.zip", false },
        { "/x.zip", false },
        { "myftp.zip", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAbsoluteFileValue(S(c.value)), c.absolute) << c.value;
}

TEST(ScriptFormat, SlashCollapseIsOnePassAndKeepsTheScheme)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "http://example.invalid/downloads//tool.zip", "http://example.invalid/downloads/tool.zip" },
        { "http://example.invalid/dir///x.zip", "http://example.invalid/dir//x.zip" },
        { "http://example.invalid////x", "http://example.invalid//x" },
        { "https://a.invalid//b", "https://a.invalid/b" },
        { "ftp://a.invalid/b", "ftp://a.invalid/b" },
        { "http:///x", "http:///x" }, // the marker hides "://", the third "/" has no pair
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(collapseSlashes(S(c.in)), S(c.out)) << c.in;
}

TEST(ScriptFormat, FileValuesResolveAgainstTheCurrentSite)
{
    struct Case {
        const char* site;
        const char* value;
        const char* folder;
        const char* file;
    };
    const Case cases[] = {
        // the worked example
        { "http://example.invalid/downloads/", "tool.zip", "http://example.invalid/downloads", "tool.zip" },
        { "http://example.invalid/downloads/", "http://example.invalid/manuals/guide.pdf",
            "http://example.invalid/manuals", "guide.pdf" },
        // three slashes become two
        { "http://example.invalid/dir/", "/x.zip", "http://example.invalid/dir/", "x.zip" },
        { "http://example.invalid/dir/", "x.zip", "http://example.invalid/dir", "x.zip" },
        { "http://example.invalid/dir", "sub/x.zip", "http://example.invalid/dir/sub", "x.zip" },
        // a dotless name is taken for a folder
        { "http://example.invalid/dir/", "notes", "http://example.invalid/dir", "notes/" },
        { "http://example.invalid/", "http://example.invalid/pub/readme", "http://example.invalid/pub", "readme/" },
        // a folder address leaves an empty name, which stays empty
        { "http://example.invalid/", "http://example.invalid/pub/", "http://example.invalid/pub", "" },
        // a page as the site: joined below the page name
        { "http://example.invalid/index.htm", "a.zip", "http://example.invalid/index.htm", "a.zip" },
        // secure and FTP values are absolute
        { "http://example.invalid/dir/", "https://secure.invalid/pub/a.zip", "https://secure.invalid/pub", "a.zip" },
        { "http://example.invalid/dir/", "ftp://ftp.invalid/pub/a.tgz", "ftp://ftp.invalid/pub", "a.tgz" },
        // the special-host "?1" values
        { "http://members.invalid/u/", "http://members.invalid/u/a.zip?1", "http://members.invalid/u", "a.zip?1" },
        { "http://members.invalid/u/", "http://members.invalid/u/a.zip/?1", "http://members.invalid/u/a.zip", "?1/" },
        // no site yet: split as if the value began with "/"
        { "", "a.zip", "", "a.zip" },
    };
    for (const Case& c : cases) {
        const Resolved r = resolveFileValue(S(c.site), S(c.value));
        EXPECT_EQ(r.folderUrl, S(c.folder)) << c.site << " + " << c.value;
        EXPECT_EQ(r.fileName, S(c.file)) << c.site << " + " << c.value;
    }

    // An absolute value without any "/" has no folder: the walk is abandoned.
    try {
        resolveFileValue(S("http://example.invalid/"), S("ftptools.zip"));
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number, 5);
    }
}

TEST(ScriptFormat, LinesEndAtCrLfOrALoneCr)
{
    EXPECT_EQ(splitLines(S("a\r\nb\rc\nd\r\n")), (QStringList { S("a"), S("b"), S("c\nd") }));
    EXPECT_EQ(splitLines(S("a\r\n\r\nb")), (QStringList { S("a"), S(""), S("b") }));
    EXPECT_EQ(splitLines(S("")), QStringList {});
    EXPECT_EQ(splitLines(S("\r\n")), QStringList { S("") });
}

TEST(ScriptFormat, LocalNamesStayInTheirFolder)
{
    struct Case {
        const char* name;
        const char* fallback;
        const char* out;
    };
    const Case cases[] = {
        { "b.zip", "a.zip", "b.zip" },
        { "", "a.zip", "a.zip" },
        { "../../etc/passwd", "a.zip", "passwd" },
        { "..\\..\\win.ini", "a.zip", "win.ini" },
        { "C:\\Windows\\x.dll", "a.zip", "x.dll" },
        { "..", "a.zip", "a.zip" },
        { "sub/", "a.zip", "a.zip" },
        { "..", "..", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(confineLocalName(S(c.name), S(c.fallback)), S(c.out)) << c.name;
}
