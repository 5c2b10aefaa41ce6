// The Unicode memo: text typed in any script, characters outside the Basic
// Multilingual Plane included, comes back from GetWideText unchanged; and
// the memo properties that mean something here, scroll bars included.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "bcUnicodeCtrls.h"

namespace {

// Types each character (a surrogate pair as one key), as a keyboard delivers
// it.
void Type(QWidget* Target, const QString& Text) {
  // toUcs4 turns the UTF-16 string into code points, so a surrogate pair becomes one char32_t and
  // fromUcs4 rebuilds both halves into one key event; key code 0 leaves the widget only the event
  // text to insert.
  for (const char32_t c : Text.toUcs4()) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(&c, 1));
    QApplication::sendEvent(Target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString::fromUcs4(&c, 1));
    QApplication::sendEvent(Target, &release);
  }
}

}  // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows that the
// slot of the same name fetches.
class UnicodeMemoTest : public QObject {
  Q_OBJECT

 private slots:
  void typedText_data();
  void typedText();
  // Input-method commits are checked against the same rows as typing, so every script goes through
  // both paths.
  void composedText_data() { typedText_data(); }
  void composedText();
  void emptyMemo();
  void linesJoinedByCrLf();
  void setWideTextBreaks();
  void maxLength_data();
  void maxLength();
  void wantReturns();
  void wantTabs();
  void readOnly();
  void wordWrap();
  void scrollBars_data();
  void scrollBars();
};

// Rows span BMP scripts, characters stored as surrogate pairs, the Latin-1 range up to U+00FF and
// a mix, so code-unit handling and pair handling are both exercised.
void UnicodeMemoTest::typedText_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("Greek") << QStringLiteral(u"Καλημέρα κόσμε");
  QTest::newRow("Cyrillic") << QStringLiteral(u"Привет, мир");
  QTest::newRow("Chinese") << QStringLiteral(u"你好，世界");
  QTest::newRow("outside the BMP") << QStringLiteral(u"𝄞 😀 𠜎");
  QTest::newRow("Latin-1 and 255") << QStringLiteral(u"Grüße ÿ");
  QTest::newRow("mixed") << QStringLiteral(u"a Ω Ж 中 😀 z");
}

// Typed key by key, as a keyboard delivers it.
void UnicodeMemoTest::typedText() {
  QFETCH(QString, text);
  TbcUnicodeMemo memo;
  memo.show();
  Type(&memo, text);
  // GetWideText returns a std::u16string, converted back to QString so it compares with the row
  // data.
  QCOMPARE(QString::fromStdU16String(memo.GetWideText()), text);
}

// Committed by an input method, as Chinese text usually arrives.
void UnicodeMemoTest::composedText() {
  QFETCH(QString, text);
  TbcUnicodeMemo memo;
  memo.show();
  // A preedit showing the first character comes before the commit; the commit must replace it, so
  // a leftover preedit would double that character in the result.
  QInputMethodEvent preedit(text.left(1), {});
  QApplication::sendEvent(&memo, &preedit);
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(&memo, &commit);
  QCOMPARE(QString::fromStdU16String(memo.GetWideText()), text);
}

// The text reads empty both before the widget is shown and after.
void UnicodeMemoTest::emptyMemo() {
  TbcUnicodeMemo memo;
  QVERIFY(memo.GetWideText().empty());
  memo.show();
  QVERIFY(memo.GetWideText().empty());
}

void UnicodeMemoTest::linesJoinedByCrLf() {
  TbcUnicodeMemo memo;
  memo.show();
  Type(&memo, QStringLiteral(u"Ωmega"));
  // Two Returns leave an empty line between "Ωmega" and "end", and each break reads back as CR LF.
  QTest::keyClick(&memo, Qt::Key_Return);
  QTest::keyClick(&memo, Qt::Key_Return);
  QTest::keyClicks(&memo, QStringLiteral("end"));
  QCOMPARE(memo.GetWideText(), std::u16string(u"Ωmega\r\n\r\nend"));
}

void UnicodeMemoTest::setWideTextBreaks() {
  TbcUnicodeMemo memo;
  // CR LF, a lone CR and a lone LF each count as one break, giving four blocks and CR LF between
  // each.
  memo.SetWideText(u"a\r\nb\rc\nd");
  QCOMPARE(memo.GetWideText(), std::u16string(u"a\r\nb\r\nc\r\nd"));
  QCOMPARE(memo.blockCount(), 4);
}

void UnicodeMemoTest::maxLength_data() {
  QTest::addColumn<int>("limit");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("kept");
  // A limit of 0 keeps everything; the limit counts UTF-16 units, so with limit 2 "a😀" would need
  // 3 and the emoji is dropped whole, while with limit 3 "a😀" fills it and "b" is refused.
  QTest::newRow("no limit") << 0 << QStringLiteral("abcdef") << QStringLiteral("abcdef");
  QTest::newRow("cut at the limit") << 4 << QStringLiteral("abcdef") << QStringLiteral("abcd");
  QTest::newRow("pasted at once") << 3 << QStringLiteral("[paste]abcdef") << QStringLiteral("abc");
  QTest::newRow("a pair is never split") << 2 << QStringLiteral(u"a😀") << QStringLiteral("a");
  QTest::newRow("a pair counts two") << 3 << QStringLiteral(u"a😀b") << QStringLiteral(u"a😀");
}

void UnicodeMemoTest::maxLength() {
  QFETCH(int, limit);
  QFETCH(QString, typed);
  QFETCH(QString, kept);
  TbcUnicodeMemo memo;
  memo.SetMaxLength(limit);
  QCOMPARE(memo.MaxLength(), limit);
  memo.show();
  // A row tagged "[paste]" is inserted in one call, not key by key; mid(7) strips the
  // seven-character tag.
  if (typed.startsWith(QStringLiteral("[paste]"))) {
    memo.insertPlainText(typed.mid(7));
  } else {
    Type(&memo, typed);
  }
  QCOMPARE(QString::fromStdU16String(memo.GetWideText()), kept);
}

void UnicodeMemoTest::wantReturns() {
  TbcUnicodeMemo memo;
  // WantReturns defaults to true; once false, a plain Return adds nothing, but Ctrl+Return still
  // breaks, so one CR LF is expected.
  QVERIFY(memo.WantReturns());
  memo.SetWantReturns(false);
  memo.show();
  QTest::keyClicks(&memo, QStringLiteral("ab"));
  QTest::keyClick(&memo, Qt::Key_Return);
  QTest::keyClick(&memo, Qt::Key_Return, Qt::ControlModifier);  // still breaks a line
  QTest::keyClicks(&memo, QStringLiteral("c"));
  QCOMPARE(memo.GetWideText(), std::u16string(u"ab\r\nc"));
}

void UnicodeMemoTest::wantTabs() {
  // The line edit gives Tab a focus target, so a refused Tab leaves the memo text empty.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* memo = new TbcUnicodeMemo(&window);
  auto* next = new QLineEdit(&window);
  layout->addWidget(memo);
  layout->addWidget(next);
  window.show();
  // WantTabs defaults to false.
  QVERIFY(!memo->WantTabs());
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Tab);
  QVERIFY(memo->GetWideText().empty());
  memo->SetWantTabs(true);
  QTest::keyClick(memo, Qt::Key_Tab);
  QCOMPARE(memo->GetWideText(), std::u16string(u"\t"));
}

void UnicodeMemoTest::readOnly() {
  TbcUnicodeMemo memo;
  // A read-only memo drops typed keys, so the text stays empty.
  QVERIFY(!memo.ReadOnly());
  memo.SetReadOnly(true);
  memo.show();
  QTest::keyClicks(&memo, QStringLiteral("x"));
  QVERIFY(memo.GetWideText().empty());
}

void UnicodeMemoTest::wordWrap() {
  TbcUnicodeMemo memo;
  QVERIFY(memo.WordWrap());
  memo.SetWordWrap(false);
  // Turning word wrap off sets the editor to NoWrap.
  QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::NoWrap);
  memo.SetWordWrap(true);
  QVERIFY(memo.WordWrap());
}

void UnicodeMemoTest::scrollBars_data() {
  QTest::addColumn<int>("style");
  QTest::addColumn<bool>("horizontal");
  QTest::addColumn<bool>("vertical");
  // A style of -1 skips SetScrollBars, so the default, ssNone, is checked.
  QTest::newRow("none by default") << -1 << false << false;
  QTest::newRow("horizontal") << int(ssHorizontal) << true << false;
  QTest::newRow("vertical") << int(ssVertical) << false << true;
  QTest::newRow("both") << int(ssBoth) << true << true;
}

// A memo shows the scroll bars it was given, whatever its text: by default
// none even when the text runs past its edges.
void UnicodeMemoTest::scrollBars() {
  QFETCH(int, style);
  QFETCH(bool, horizontal);
  QFETCH(bool, vertical);
  TbcUnicodeMemo memo;
  // A small size with wrapping off makes the long text overflow in both directions.
  memo.resize(120, 60);
  memo.SetWordWrap(false);
  if (style >= 0) memo.SetScrollBars(static_cast<TScrollStyle>(style));
  QCOMPARE(memo.ScrollBars(), style >= 0 ? static_cast<TScrollStyle>(style) : ssNone);
  memo.show();
  // Each style is checked with empty text and with 200 characters plus 40 line breaks, and
  // visibility must match the style both times.
  for (const auto& text : {std::u16string(), std::u16string(200, u'x') + std::u16string(40, u'\n')}) {
    memo.SetWideText(text);
    // Events are processed so the scroll bars update before their visibility is read.
    QApplication::processEvents();
    QCOMPARE(memo.horizontalScrollBar()->isVisible(), horizontal);
    QCOMPARE(memo.verticalScrollBar()->isVisible(), vertical);
  }
}

// The moc output is included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(UnicodeMemoTest)
#include "test_unicode_memo.moc"
