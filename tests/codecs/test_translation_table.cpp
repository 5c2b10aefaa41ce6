// Replacing the GSM translation tables from an INI file.
#include "buSMSCEncGSM.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TranslationTableFile : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The directory name joins the process id and the test name, so test binaries running at the
    // same time never share the INI files they write.
    dir_ = fs::temp_directory_path() / ("tlvn-tables-" + std::to_string(::getpid()) + "-" + test->name());
    fs::create_directories(dir_);
  }

  void TearDown() override {
    // The loaded tables are global state shared by every test, so the built-in tables are restored
    // before the next test runs, even when this one failed halfway.
    LoadDefaultTranslationTable();
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ignored);
  }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    // Binary mode writes "\r" and byte order mark bytes exactly as given. The temporary stream
    // closes at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Loads `content` and returns entry `code` of `table`.
  uint8_t EntryAfterLoading(const std::string& content, int table, int code) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Each call overwrites the same table.ini.
    EXPECT_TRUE(LoadCharacterTranslationTable(Write("table.ini", content)));
    return TranslationTables()[table][code];
  }

  fs::path dir_;
};

// This is the baseline the tests compare against; it is not changed by loading a file.
const TbcGSMAlphabetPool& BuiltIn() { return BuiltInTranslationTables(); }

TEST_F(TranslationTableFile, ValueFormsSetOrLeaveTheEntry) {
  // This is the value every rejected line must leave in place.
  const uint8_t unchanged = BuiltIn()[0][16];  // 0xC1
  struct Case {
    std::string line;
    uint8_t entry;
  };
  // A value takes effect in one of three forms: "0x" with two hex digits, three decimal digits
  // from 000 to 255, or one character taken literally. So "196" and "0xC4" both give 0xC4, and
  // "095" gives 95 = 0x5F. The key must be exactly three digits.
  const Case cases[] = {
      {"016=0xC4", 0xC4},
      {"016=0xc4", 0xC4},
      {"016=196", 0xC4},
      {"016=\xC4", 0xC4},
      {"016=095", 0x5F},
      {"016=255", 0xFF},
      {"016=000", 0x00},
      {"016=A", 0x41},
      {"016=#", 0x23},
      {"016=;", 0x3B},
      {"016 = ;", 0x3B},  // blanks around "=" do not turn ";" into a comment
      {"  016 = 0x3B ; semicolon", 0x3B},
      {"016=0x41\r", 0x41},
      {"016=256", unchanged},
      {"016=-01", unchanged},
      {"016=abc", unchanged},
      {"016=95", unchanged},     // two characters: no form
      {"016=0X5F", unchanged},   // capital X: no form
      {"016=0x041", unchanged},  // five characters
      {"016=", unchanged},
      {"16=A", unchanged},  // key without leading zeros
      {"0016=A", unchanged},
  };
  // Each case loads a fresh file. That relies on every load starting again from the built-in
  // tables, which EveryLoadStartsFromTheBuiltInTables checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(EntryAfterLoading("[Table0]\n" + c.line + "\n", 0, 16), c.entry);
  }
}

TEST_F(TranslationTableFile, OneEntryChangesAndTheRestStaysBuiltIn) {
  // Table1 is the extended table. The input "\x1B\x65" is an escape followed by 0x65, which is 101
  // decimal, so it reads the entry set here.
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("dollar.ini", "[Table1]\n101=0x24\n")));
  EXPECT_EQ(GSMAlphabetToASCII("\x1B\x65", gsmaExtended), "$");
  TbcGSMAlphabetPool expected = BuiltIn();
  expected[1][101] = '$';
  // Comparing the whole pool shows that no other entry moved.
  EXPECT_EQ(TranslationTables(), expected);
}

// Rejected values between valid keys do not stop the parsing: keys 015 and 018 still take effect.
TEST_F(TranslationTableFile, EachKeyIsReadAfresh) {
  const std::string file = "[Table0]\n015=A\n016=95\n017=0x041\n018=B\n";
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("keys.ini", file)));
  EXPECT_EQ(TranslationTables()[0][15], 'A');
  EXPECT_EQ(TranslationTables()[0][16], BuiltIn()[0][16]);
  EXPECT_EQ(TranslationTables()[0][17], BuiltIn()[0][17]);
  EXPECT_EQ(TranslationTables()[0][18], 'B');
}

// Only Table0 to Table2 are read. "[Table3]", "[Table]", "[Table01]" and "[Other]" are skipped
// along with their keys.
TEST_F(TranslationTableFile, AllThreeTablesAndOnlyThem) {
  const std::string file =
      "[Table0]\n000=0x30\n127=0x31\n"
      "[Table1]\n000=0x32\n"
      "[table2]\n127=0x33\n"  // letter case of section names is ignored
      "[Table3]\n000=0x34\n"
      "[Table]\n001=0x35\n"
      "[Table01]\n002=0x36\n"
      "[Other]\n003=0x37\n";
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("tables.ini", file)));
  TbcGSMAlphabetPool expected = BuiltIn();
  expected[0][0] = '0';
  expected[0][127] = '1';
  expected[1][0] = '2';
  expected[2][127] = '3';
  EXPECT_EQ(TranslationTables(), expected);
}

// "E;F" is three characters and matches none of the value forms, so entry 004 keeps its built-in
// value.
TEST_F(TranslationTableFile, IniSyntax) {
  const std::string file =
      "\xEF\xBB\xBF[Table0]\r\n"  // after a UTF-8 byte order mark
      "; a comment\r\n"
      "# another\r\n"
      "001=0x41\r\n"
      "001=0x42\r\n"     // the first occurrence counts
      "    002 = C\r\n"  // indented: a key of its own, not a continuation
      "003=D ; note\r\n"
      "004=E;F\r\n"  // ";" without a blank before it is no comment
      "no separator here\r\n"
      "005:G";  // ":" separates too; no final line break
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("syntax.ini", file)));
  const auto& table = TranslationTables()[0];
  EXPECT_EQ(table[1], 'A');
  EXPECT_EQ(table[2], 'C');
  EXPECT_EQ(table[3], 'D');
  EXPECT_EQ(table[4], BuiltIn()[0][4]);
  EXPECT_EQ(table[5], 'G');
}

TEST_F(TranslationTableFile, MalformedHexValueRaisesAndKeepsEarlierEntries) {
  const std::string file =
      "[Table0]\n010=0x41\n"
      "[Table1]\n010=0x42\n064=0x4G\n100=0x43\n"
      "[Table2]\n000=0x44\n";
  // "0x4G" throws. Keys read before it keep their new values; "100" in Table1 and all of Table2
  // are never applied.
  try {
    LoadCharacterTranslationTable(Write("bad.ini", file));
    // This is reached only when the load returns without throwing.
    FAIL() << "no exception";
  } catch (const EbcTranslationTableError& error) {
    EXPECT_STREQ(error.what(), "Error while reading section \"Table1\" variable \"064\".");
  }
  TbcGSMAlphabetPool expected = BuiltIn();
  expected[0][10] = 'A';
  expected[1][10] = 'B';
  EXPECT_EQ(TranslationTables(), expected);
  // The reverse direction follows the partial load too.
  EXPECT_EQ(ASCIIToGSMAlphabet("B", gsmaExtended), "B");
  // Once code 10 holds another character, "\x0A" gets 0x20, the same code unmapped characters get
  // in TranslationFollowsTheLoadedTables.
  EXPECT_EQ(ASCIIToGSMAlphabet("\x0A", gsmaExtended), std::string(1, '\x20'));
}

TEST_F(TranslationTableFile, MalformedHexMessagesNameSectionAndKey) {
  struct Case {
    std::string file;
    const char* message;
  };
  // The three cases are non-hex digits, a blank inside the value and a sign. Each one makes the
  // load throw rather than skip the key.
  const Case cases[] = {
      {"[Table0]\n000=0xZZ\n", "Error while reading section \"Table0\" variable \"000\"."},
      {"[Table2]\n127=0x 1\n", "Error while reading section \"Table2\" variable \"127\"."},
      {"[Table0]\n005=0x-1\n", "Error while reading section \"Table0\" variable \"005\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
    // and still fails when none comes.
    EXPECT_THROW(
        {
          try {
            LoadCharacterTranslationTable(Write("bad.ini", c.file));
          } catch (const EbcTranslationTableError& error) {
            EXPECT_STREQ(error.what(), c.message);
            throw;
          }
        },
        EbcTranslationTableError);
  }
}

TEST_F(TranslationTableFile, EveryLoadStartsFromTheBuiltInTables) {
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("a.ini", "[Table0]\n064=0x41\n")));
  EXPECT_EQ(TranslationTables()[0][0x40], 'A');
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("b.ini", "[Table0]\n065=0x42\n")));
  EXPECT_EQ(TranslationTables()[0][0x40], BuiltIn()[0][0x40]);
  EXPECT_EQ(TranslationTables()[0][0x41], 'B');

  // A missing file counts as success and leaves exactly the built-in tables.
  ASSERT_TRUE(LoadCharacterTranslationTable((dir_ / "missing.ini").string()));
  EXPECT_EQ(TranslationTables(), BuiltIn());
}

TEST_F(TranslationTableFile, LoadDefaultRestoresAllEntries) {
  std::string file;
  for (int table = 0; table < 3; ++table) {
    file += "[Table" + std::to_string(table) + "]\n";
    for (int code = 0; code < 128; ++code) {
      // Three digits plus the terminator: "%03d" turns 7 into "007".
      char key[4];
      std::snprintf(key, sizeof key, "%03d", code);
      file += std::string(key) + "=0x7E\n";
    }
  }
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("all.ini", file)));
  for (const auto& table : TranslationTables())
    for (uint8_t entry : table) ASSERT_EQ(entry, 0x7E);

  EXPECT_TRUE(LoadDefaultTranslationTable());
  EXPECT_EQ(TranslationTables(), BuiltIn());
  // "~" is back at its built-in extended position: escape 0x1B, then 0x3D.
  EXPECT_EQ(ASCIIToGSMAlphabet("~", gsmaExtended), "\x1B\x3D");
}

TEST_F(TranslationTableFile, TranslationFollowsTheLoadedTables) {
  // 0xE2 (a circumflex) is in no built-in table; give it code 0.
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("acirc.ini", "[Table0]\n000=0xE2\n")));
  // A literal with an embedded NUL needs the length argument. "@" lost code 0 to 0xE2, so it falls
  // back to 0x20.
  EXPECT_EQ(ASCIIToGSMAlphabet("\xE2@", gsmaDefault), std::string("\0\x20", 2));  // "@" is gone
  int32_t septets = 0;
  // Packing into septets and unpacking both use the loaded table, so 0xE2 survives the round trip.
  const std::vector<uint8_t> packed = StrToGSM("\xE2", septets, 0, gsmaDefault);
  EXPECT_EQ(GSMToStr(packed, septets, gsmaDefault), "\xE2");

  ASSERT_TRUE(LoadDefaultTranslationTable());
  EXPECT_EQ(ASCIIToGSMAlphabet("\xE2@", gsmaDefault), std::string("\x20\0", 2));
}

TEST_F(TranslationTableFile, SpaceIsCode20WhateverTheTablesHold) {
  // With code 0x20 given another character, the escape position (a space in
  // the built-in table 0) must not become the space's code.
  ASSERT_TRUE(LoadCharacterTranslationTable(Write("nospace.ini", "[Table0]\n032=A\n")));
  for (auto alphabet : {gsmaDefault, gsmaExtended, gsmaThreeEscape})
    EXPECT_EQ(ASCIIToGSMAlphabet(" ", alphabet), "\x20") << static_cast<int>(alphabet);
}

TEST_F(TranslationTableFile, AmongEqualEntriesTheHighestCodeWins) {
  // When several codes hold the same character, the highest code within a table wins, and table 0
  // is searched before table 1. So 0xE2, at codes 0 and 2, encodes as 0x02, and "A", at 126 and
  // 0x41, encodes as 0x7E.
  ASSERT_TRUE(
      LoadCharacterTranslationTable(Write("twice.ini", "[Table0]\n000=0xE2\n002=0xE2\n126=A\n[Table1]\n001=0xE2\n")));
  EXPECT_EQ(ASCIIToGSMAlphabet("\xE2", gsmaExtended), "\x02");  // table 0 before table 1
  EXPECT_EQ(ASCIIToGSMAlphabet("A", gsmaExtended), "\x7E");     // 126 above 0x41
}

}  // namespace
