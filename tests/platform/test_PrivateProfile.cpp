/*
 * Checks how PrivateProfile reads, writes and lists keys in INI files, and which file a given name
 * leads to. Most tests put raw bytes on disk, call the static functions with a path, then compare
 * the returned text or the bytes left in the file, since a write must not disturb the lines it
 * does not own. The tests share one temporary folder and one file name in it, which init() clears
 * before each run of a test. The Windows folder is set on the class and not on an object, so it
 * outlasts a test unless cleanup() resets it. Text is stored as GBK, so several rows turn on the
 * difference between characters and bytes.
 */
#include "platform/PrivateProfile.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// "电源" (power supply) and its GBK bytes.
const QString kPower = QStringLiteral(u"\u7535\u6e90");
// Two characters, four bytes. The capacity rows depend on this difference.
const QByteArray kPowerGbk("\xb5\xe7\xd4\xb4");
// "乚" ends in the byte of ']' when stored in GBK.
const QString kBracketTrail = QStringLiteral(u"\u4e5a");

} // namespace

// Row tables are byte arrays where the exact content of the file matters and QStrings where names
// and values are passed to the functions, so the conversion to and from GBK is part of what is
// tested.
class TestPrivateProfile : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before every row, not only once for a test method, so no row sees the file
    // of the one before.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("systimer.ini"));
        // The result is ignored because the file is usually absent. This does not remove a folder,
        // so a test that puts one here has to delete it itself.
        QFile::remove(m_file);
    }
    // Also runs after a failed row, so a temporary Windows folder set by one test cannot redirect
    // bare names in the next.
    void cleanup() { PrivateProfile::setWindowsFolder(QString()); }

    // An expected "dflt" means the key must count as missing, since readsValue() passes that text
    // as the default.
    void readsValue_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("LF") << QByteArray("[Week]\nMon=1:00\n") << "Week"
                            << "Mon"
                            << "1:00";
        QTest::newRow("CRLF") << QByteArray("[Week]\r\nMon=1:00\r\nTue=2\r\n") << "Week"
                              << "Mon"
                              << "1:00";
        QTest::newRow("no final newline") << QByteArray("[Week]\r\nMon=1:00") << "Week"
                                          << "Mon"
                                          << "1:00";
        QTest::newRow("names differ in case") << QByteArray("[WEEK]\nmOn=x\n") << "week"
                                              << "MON"
                                              << "x";
        QTest::newRow("blanks trimmed") << QByteArray("  [ Week ]  \n\t Mon  =  a b \t\n") << "Week"
                                        << "Mon"
                                        << "a b";
        // As write() takes them, or a value written under these names could not be read back.
        QTest::newRow("blanks around the names asked for")
            << QByteArray("[Week]\nMon=1\n") << " Week "
            << "\tMon\r"
            << "1";
        // The name is asked for exactly as the file has it, with both tabs. Whatever is trimmed
        // from one side has to be trimmed from the other too, or the two would not match.
        QTest::newRow("vertical tab ends a key name") << QByteArray("[A]\n\vk\v=1\n") << "A"
                                                      << "\vk\v"
                                                      << "1";
        // 0xe8 can start a two-byte GBK character, but '=' is not a valid second byte. The '='
        // must still split key from value, and the broken byte and the blank before it drop off
        // the name.
        QTest::newRow("key name ending in a broken character")
            << QByteArray("[A]\nk \xe8=1\n") << "A"
            << "k"
            << "1";
        QTest::newRow("junk and comments skipped")
            << QByteArray("garbage\n[Week]\n;Mon=no\nnot a key\n\x01\x02\xff\xfe\nMon=yes\n")
            << "Week"
            << "Mon"
            << "yes";
        // The explicit length keeps the bytes after the leading NUL; without it the array would be
        // empty.
        QTest::newRow("binary junk with NULs")
            << QByteArray("\x00\x01\x7f\x80\xff\n[A]\nk=v\n", 14) << "A"
            << "k"
            << "v";
        QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[Week]\nMon=1\n") << "Week"
                                   << "Mon"
                                   << "1";
        QTest::newRow("same key in two sections") << QByteArray("[A]\nk=a\n[B]\nk=b\n") << "B"
                                                  << "k"
                                                  << "b";
        // "First" holds across a repeated section as well: k=3 stands under a second [a] that
        // differs only in case, and 1 from the first section still wins.
        QTest::newRow("first of duplicates") << QByteArray("[A]\nk=1\nk=2\n[a]\nk=3\n") << "a"
                                             << "K"
                                             << "1";
        QTest::newRow("key before any section") << QByteArray("k=top\n[A]\nx=1\n") << "A"
                                                << "k"
                                                << "dflt";
        // The default is for a missing key only. A key with nothing after '=' returns the empty
        // text.
        QTest::newRow("empty value is not missing") << QByteArray("[A]\nk=\n") << "A"
                                                    << "k"
                                                    << "";
        // Only the first '=' separates, so the rest of the line belongs to the value.
        QTest::newRow("equals in value") << QByteArray("[A]\nk=a=b\n") << "A"
                                         << "k"
                                         << "a=b";
        QTest::newRow("missing key") << QByteArray("[A]\nx=1\n") << "A"
                                     << "k"
                                     << "dflt";
        QTest::newRow("missing section") << QByteArray("[B]\nk=1\n") << "A"
                                         << "k"
                                         << "dflt";
        QTest::newRow("empty file") << QByteArray() << "A"
                                    << "k"
                                    << "dflt";
        QTest::newRow("GBK value") << QByteArray("[A]\r\nk=" + kPowerGbk + "\r\n") << "A"
                                   << "k" << kPower;
        // The bytes are x, 81, 5D, 5D. The first 5D is the second half of the character and only
        // the next one closes the name, so a search for ']' byte by byte would cut the name short.
        QTest::newRow("section name whose GBK ends in ]")
            << QByteArray("[x\x81]]\nk=v\n") << QString(u'x' + kBracketTrail) << "k"
            << "v";
        // The long line is made of '[' without a closing bracket, so it opens no section, and the
        // real one after it must still be found.
        QTest::newRow("10 MB junk line before")
            << QByteArray(10 * 1024 * 1024, '[') + "\n[A]\nk=v\n"
            << "A"
            << "k"
            << "v";
    }
    void readsValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(writeFileBytes(m_file, content));

        // Starts at a value no length can have, which shows that read() really sets it.
        int count = -1;
        const QString got =
            PrivateProfile::read(section, key, QStringLiteral("dflt"), 1024, m_file, &count);
        QCOMPARE(got, expected);
        // The count is in characters of the returned text, not stored bytes: the GBK row gives 2,
        // although its value takes four bytes.
        QCOMPARE(count, expected.size());
    }

    // One place of the capacity is kept for a terminator, so capacity 4 holds "abc" and capacity 3
    // only "ab".
    void cutsToCapacity_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("expected");

        const QString long1500(1500, u'7');
        QTest::newRow("1500 characters into 1024") << long1500 << 1024 << long1500.left(1023);
        QTest::newRow("exact fit") << "abc" << 4 << "abc";
        QTest::newRow("one over") << "abc" << 3 << "ab";
        // Capacity 4 leaves three bytes. The first character takes two, and half of the second
        // must not be returned, so one character comes back. Capacity 5 in the next row leaves
        // four bytes, enough for both.
        QTest::newRow("double-byte not split") << kPower << 4 << kPower.left(1);
        QTest::newRow("double-byte fits") << kPower << 5 << kPower;
        QTest::newRow("capacity 1") << "abc" << 1 << "";
        // With no room even for the terminator the result is empty, as for capacity 1. Taking one
        // off the capacity must not lead to a negative length.
        QTest::newRow("capacity 0") << "abc" << 0 << "";
    }
    void cutsToCapacity()
    {
        QFETCH(QString, value);
        QFETCH(int, capacity);
        QFETCH(QString, expected);

        QVERIFY(PrivateProfile::write(QStringLiteral("A"), QStringLiteral("k"), value, m_file));
        int count = -1;
        QCOMPARE(PrivateProfile::read(QStringLiteral("A"), QStringLiteral("k"), QString(), capacity,
                                      m_file, &count),
                 expected);
        // The count follows the cut text: two characters read with capacity 4 report 1.
        QCOMPARE(count, expected.size());
        // The default goes through the same cut.
        QCOMPARE(PrivateProfile::read(QStringLiteral("A"), QStringLiteral("missing"), value,
                                      capacity, m_file),
                 expected);
    }

    // The last column is the whole file after the write, byte for byte, so a changed line end,
    // blank or spelling elsewhere fails the row.
    void writesValue_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("replace keeps every other line")
            << QByteArray("; schedule\r\n[Week]\r\nMon=1:00\r\njunk line\r\n\r\nTue=2:00\r\n"
                          "[Other]\r\nMon=x\r\n")
            << "week"
            << "MON"
            << "3:30"
            << QByteArray("; schedule\r\n[Week]\r\nMon=3:30\r\njunk line\r\n\r\nTue=2:00\r\n"
                          "[Other]\r\nMon=x\r\n");
        // Everything up to the old value stays, including the file's "MON" where the caller passed
        // "mon". The blanks after the old value go with it.
        QTest::newRow("replace keeps key spelling and blanks")
            << QByteArray("[W]\n  MON = old  \nX=1\n") << "W"
            << "mon"
            << "new" << QByteArray("[W]\n  MON = new\nX=1\n");
        // Replacing a value adds no line end that was not there. Only a new line after it would
        // need one, as in the rows below.
        QTest::newRow("replace last line without newline") << QByteArray("[W]\nk=1") << "W"
                                                           << "k"
                                                           << "22" << QByteArray("[W]\nk=22");
        // The key goes after the last line with content in its section. The blank line that sets
        // off [B] stays between the two sections.
        QTest::newRow("new key at end of its section")
            << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n") << "A"
            << "z"
            << "3" << QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
        // The open last line must be ended first, or the file would read "x=1z=3".
        QTest::newRow("new key after last line without newline")
            << QByteArray("[A]\nx=1") << "A"
            << "z"
            << "3" << QByteArray("[A]\nx=1\nz=3\n");
        QTest::newRow("new section at end") << QByteArray("[A]\nx=1\n") << "B"
                                            << "y"
                                            << "2" << QByteArray("[A]\nx=1\n[B]\ny=2\n");
        // The CR LF used earlier in the file is taken both for ending the open line and for the
        // two new ones.
        QTest::newRow("new section after no final newline")
            << QByteArray("[A]\r\nx=1") << "B"
            << "y"
            << "2" << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
        // With no line end in the file to copy, CR LF is used.
        QTest::newRow("empty file gets CRLF") << QByteArray() << "A"
                                              << "x"
                                              << "1" << QByteArray("[A]\r\nx=1\r\n");
        QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBF[A]\nx=1\n") << "A"
                                  << "x"
                                  << "2" << QByteArray("\xEF\xBB\xBF[A]\nx=2\n");
        // The length of 17 takes in the literal's closing NUL, so the file has a NUL after its
        // last LF as well as one at the start. Both must survive.
        QTest::newRow("binary junk kept") << QByteArray("\x00\xff junk\n[A]\nx=1\n", 17) << "A"
                                          << "x"
                                          << "2" << QByteArray("\x00\xff junk\n[A]\nx=2\n", 17);
        QTest::newRow("Chinese value stored as GBK")
            << QByteArray("[A]\r\n") << "A"
            << "k" << kPower << QByteArray("[A]\r\nk=" + kPowerGbk + "\r\n");
        // Writing an empty value keeps the key with nothing after '=' and does not delete the
        // line.
        QTest::newRow("empty value") << QByteArray("[A]\nk=1\n") << "A"
                                     << "k"
                                     << "" << QByteArray("[A]\nk=\n");
    }
    void writesValue()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QVERIFY(writeFileBytes(m_file, before));

        QVERIFY(PrivateProfile::write(section, key, value, m_file));
        QCOMPARE(readFileBytes(m_file, kUnreadableFile), after);
        // The default differs from every value in the table, so the row with the empty value also
        // shows that the key still counts as present.
        QCOMPARE(PrivateProfile::read(section, key, QStringLiteral("dflt"), 1024, m_file), value);
        // Only the file itself: the temporary file was renamed over it.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("systimer.ini")});
    }

    // A new key reads back, and every key that read before reads the same, whatever line ends
    // the file uses. Lines end at LF (a CR before it dropped); a lone CR ends nothing.
    void newKeyRoundTripsInEveryLineEndStyle_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("newLine"); // the key line as it must appear

        QTest::newRow("LF") << QByteArray("[A]\nx=1\n[B]\ny=2\n") << QByteArray("z=3\n");
        QTest::newRow("CR LF") << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n")
                               << QByteArray("z=3\r\n");
        // New lines end in a plain CR LF even where the old ones have an extra CR, and the old
        // ones keep it.
        QTest::newRow("CR CR LF") << QByteArray("[A]\r\r\nx=1\r\r\n") << QByteArray("z=3\r\n");
        // The CR at the end does not end its line, so an LF has to come before the new key. It
        // then completes a CR LF, and x still reads as 1.
        QTest::newRow("LF, last line ends in a lone CR")
            << QByteArray("[B]\ny=2\n[A]\nx=1\r") << QByteArray("\nz=3\n");
        // The file's CR LF is added in full after the lone CR, leaving "x=1", CR, CR LF, which
        // still reads as 1.
        QTest::newRow("CR LF, last line ends in a lone CR")
            << QByteArray("[B]\r\ny=2\r\n[A]\r\nx=1\r") << QByteArray("\r\nz=3\r\n");
        // Without an LF the whole file is one line that opens section A. The key must go on a line
        // of its own after it, with no second [A], and CR LF is used as there is no LF to copy.
        QTest::newRow("lone CRs only: one line")
            << QByteArray("[A]\rx=1\r") << QByteArray("\r\nz=3\r\n");
        QTest::newRow("LF, no line end at the end")
            << QByteArray("[B]\ny=2\n[A]\nx=1") << QByteArray("\nz=3\n");
    }
    void newKeyRoundTripsInEveryLineEndStyle()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, newLine);
        QVERIFY(writeFileBytes(m_file, before));
        // Takes a snapshot of both sections as sorted lines such as "A.x=1". A section that the
        // row does not have adds nothing.
        const auto values = [this] {
            QStringList out;
            for (const QString &section : {QStringLiteral("A"), QStringLiteral("B")}) {
                for (const QString &key : PrivateProfile::keys(section, m_file))
                    out << section + u'.' + key + u'=' +
                               PrivateProfile::read(section, key, QStringLiteral("<missing>"), 1024,
                                                    m_file);
            }
            // The new key may be listed between old ones, so sorting lets the snapshots be
            // compared whatever the order in the file.
            out.sort();
            return out;
        };
        // Must be taken before the write. The one expected line is added to it afterwards.
        QStringList readBefore = values();

        QVERIFY(PrivateProfile::write(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3"),
                                      m_file));
        QCOMPARE(PrivateProfile::read(QStringLiteral("A"), QStringLiteral("z"),
                                      QStringLiteral("<missing>"), 1024, m_file),
                 QStringLiteral("3"));
        readBefore << QStringLiteral("A.z=3");
        readBefore.sort();
        QCOMPARE(values(), readBefore);
        // Nothing else changed: the old bytes stand as they were around the new line.
        const QByteArray after = readFileBytes(m_file, kUnreadableFile);
        const qsizetype at = after.indexOf(newLine);
        // On failure the file is shown as hex, because CR and LF would not be visible in plain
        // text.
        QVERIFY2(at >= 0, after.toHex(' ').constData());
        // Cutting the new line out must give back the old file. In the LF row it is found at
        // offset 8, after "[A]" and "x=1" with their line ends, and taking out its 4 bytes leaves
        // the original.
        QCOMPARE(after.left(at) + after.mid(at + newLine.size()), before);
    }

    void createsMissingFile()
    {
        QVERIFY(PrivateProfile::write(QStringLiteral("Week"), QStringLiteral("Mon"),
                                      QStringLiteral("7:00"), m_file));
        // The second write meets the file made by the first, so it must add to the existing [Week]
        // and not start another.
        QVERIFY(PrivateProfile::write(QStringLiteral("Week"), QStringLiteral("Tue"),
                                      QStringLiteral("8:00"), m_file));
        QCOMPARE(readFileBytes(m_file, kUnreadableFile),
                 QByteArray("[Week]\r\nMon=7:00\r\nTue=8:00\r\n"));
    }

    void keepsHugeLine()
    {
        const QByteArray before = "[A]\nx=1\n" + QByteArray(10 * 1024 * 1024, 'j') + "\n";
        QVERIFY(writeFileBytes(m_file, before));
        QVERIFY(PrivateProfile::write(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("2"),
                                      m_file));
        QByteArray expected = before;
        // "[A]" and its LF take offsets 0 to 3, then 'x' is 4, '=' is 5 and the value is 6. No
        // other byte of the 10 MB may differ.
        expected[6] = '2';
        QVERIFY(readFileBytes(m_file, kUnreadableFile) == expected);
    }

    // Each row would damage the file or read back differently if it were stored, so write() has to
    // refuse it.
    void refusesUnstorableText_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");

        // Stored as it stands, this value would open a section of its own with a key in it.
        QTest::newRow("line break in value") << "A"
                                             << "k"
                                             << "1\n[Evil]\nk=2";
        // A CR just before the line end is dropped on reading, so the value would come back as
        // "1".
        QTest::newRow("carriage return in value") << "A"
                                                  << "k"
                                                  << "1\r";
        // The line would be k=x=1, which reads back as key k with the value "x=1".
        QTest::newRow("equals in key") << "A"
                                       << "k=x"
                                       << "1";
        // The name would end at its first ']', so the key would land in a section read as "A".
        QTest::newRow("bracket in section") << "A]B"
                                            << "k"
                                            << "1";
        // Not empty as passed, but nothing is left of it once the blanks are trimmed.
        QTest::newRow("empty key") << "A"
                                   << " "
                                   << "1";
        QTest::newRow("empty section") << ""
                                       << "k"
                                       << "1";
        QTest::newRow("character outside GBK") << "A"
                                               << "k" << QString::fromUtf8("\xF0\x9F\x94\x8B");
    }
    void refusesUnstorableText()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Holds a k of its own, so a write that was refused only after changing the file would
        // show.
        const QByteArray before("[A]\r\nk=0\r\n");
        QVERIFY(writeFileBytes(m_file, before));

        QVERIFY(!PrivateProfile::write(section, key, value, m_file));
        QCOMPARE(readFileBytes(m_file, kUnreadableFile), before);
    }

    void survivesUnusableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("FIFO in place of the file") << "fifo";
        QTest::newRow("symlink loop") << "loop";
    }
    void survivesUnusableFile()
    {
        QFETCH(QString, kind);
        const QByteArray native = QFile::encodeName(m_file);
        if (kind == u"folder")
            QVERIFY(QDir().mkdir(m_file));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else
            QCOMPARE(::symlink(native.constData(), native.constData()), 0);

        // A FIFO without a writer would block a plain open: this must return at once.
        QCOMPARE(PrivateProfile::read(QStringLiteral("A"), QStringLiteral("k"),
                                      QStringLiteral("dflt"), 1024, m_file),
                 QStringLiteral("dflt"));
        // Creating a new file and renaming it over the name would succeed for the FIFO and the
        // link, so write() has to look at what is there first.
        QVERIFY(!PrivateProfile::write(QStringLiteral("A"), QStringLiteral("k"),
                                       QStringLiteral("1"), m_file));
        struct stat st
        {
        };
        // lstat() looks at the link itself; stat() would follow the loop and fail.
        QCOMPARE(::lstat(native.constData(), &st), 0);
        // A regular file here would mean that the write had replaced what stood under the name.
        QVERIFY(!S_ISREG(st.st_mode));

        // init() cannot remove a folder, so without this the next row would fail to create its
        // FIFO under the same name.
        if (kind == u"folder")
            QDir(m_file).removeRecursively();
        else
            QFile::remove(m_file);
    }

    // A rewrite that breaks off (a full disk) leaves the old file and nothing beside it.
    void failedWriteKeepsOldFile()
    {
        const QByteArray before("[Main]\r\nShowMsg=0\r\n");
        QVERIFY(writeFileBytes(m_file, before));
        // Starts as true so that only a false returned by write() can satisfy the check below.
        bool written = true;
        {
            // Lives in a block of its own so that it is gone before the file is read back and the
            // folder listed.
            const FileSizeLimit limit(8);
            // Without a working limit the write would simply succeed, and the failure below would
            // point at the wrong cause.
            QVERIFY(limit.isActive());
            written = PrivateProfile::write(QStringLiteral("Main"), QStringLiteral("Note"),
                                            QString(100, u'x'), m_file);
        }
        QVERIFY(!written);
        QCOMPARE(readFileBytes(m_file, kUnreadableFile), before);
        // Hidden entries are listed too, as a leftover temporary file could have a name that
        // starts with a dot.
        QCOMPARE(
            QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("systimer.ini")});
    }

    void resolvesFileNames_data()
    {
        QTest::addColumn<QString>("existing"); // relative to the temporary folder, or empty
        QTest::addColumn<QString>("fileName"); // "@" stands for the temporary folder
        QTest::addColumn<QString>("expected"); // relative to the temporary folder

        QTest::newRow("bare name in the Windows folder") << ""
                                                         << "SaverApp.INI"
                                                         << "win/SaverApp.INI";
        // The existing file must be changed under its own spelling. A second file next to it would
        // leave two sets of settings that differ only in the case of their names.
        QTest::newRow("bare name matching a file in another case") << "win/saverapp.ini"
                                                                   << "SaverApp.INI"
                                                                   << "win/saverapp.ini";
        QTest::newRow("name with a folder used unchanged") << ""
                                                           << "@/systimer.ini"
                                                           << "systimer.ini";
        // A backslash counts as a folder separator, so this is no bare name and must not be looked
        // up in the Windows folder.
        QTest::newRow("backslash as folder separator") << ""
                                                       << "@\\systimer.ini"
                                                       << "systimer.ini";
    }
    void resolvesFileNames()
    {
        QFETCH(QString, existing);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("win")));
        // Must come before the first call with a bare name. cleanup() undoes it.
        PrivateProfile::setWindowsFolder(dir.filePath(QStringLiteral("win")));
        // The old value is 0, so both an updated and a newly created file end with the same bytes,
        // and one expected content serves all rows.
        if (!existing.isEmpty())
            QVERIFY(writeFileBytes(dir.filePath(existing), "[Main]\r\nShowMsg=0\r\n"));
        fileName.replace(u'@', dir.path());

        QVERIFY(PrivateProfile::write(QStringLiteral("Main"), QStringLiteral("ShowMsg"),
                                      QStringLiteral("1"), fileName));
        QCOMPARE(readFileBytes(dir.filePath(expected), kUnreadableFile),
                 QByteArray("[Main]\r\nShowMsg=1\r\n"));
        // Reading with the same name must lead to the file that was written, and the lower-case
        // section and key must still match.
        QCOMPARE(PrivateProfile::read(QStringLiteral("main"), QStringLiteral("showmsg"), QString(),
                                      10, fileName),
                 QStringLiteral("1"));
    }

    void listsKeys()
    {
        // Four traps in one file: a line without '=', a repeat of COM1 in another case, blanks
        // around '=' and a key that belongs to the next section.
        QVERIFY(
            writeFileBytes(m_file, "[Ports]\nCOM1=a\njunk\ncom1=b\nCOM7 = c\n[Next]\nCOM2=d\n"));
        // Keys come in file order with the spelling of their first line, so the later com1 neither
        // adds an entry nor changes the name.
        QCOMPARE(PrivateProfile::keys(QStringLiteral("ports"), m_file),
                 (QStringList{QStringLiteral("COM1"), QStringLiteral("COM7")}));
        QVERIFY(PrivateProfile::keys(QStringLiteral("None"), m_file).isEmpty());
    }

private:
    // One folder for the whole run, deleted with the test object. Tests that list it rely on the
    // others leaving nothing behind.
    QTemporaryDir m_dir;
    QString m_file;
};

QTEST_GUILESS_MAIN(TestPrivateProfile)
#include "test_PrivateProfile.moc"
