// The event log's text rules, without a window: entry lines, details items
// and their conditions, the trailing trim, line breaks and NUL, date-times.
#include <QLocale>
#include <QTest>
#include <functional>

#include "EventLog.h"

namespace {

using TLogCall = std::function<void(TEventLog&)>;

// Milliseconds are always 0 here; a row that needs a fraction of a second adds it to the result,
// as dateTimes_data does with 500 ms.
TDateTime Stamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  TDateTime value = 0;
  TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0, value);
  return value;
}

// Runs Call against a fresh TEventLog whose sink appends each written line to a list, and returns
// the lines in the order written. The Latin-1 conversion keeps each byte as one character, and the
// explicit size keeps an embedded NUL from ending the string early.
QStringList Written(const TLogCall& Call) {
  QStringList lines;
  // The sink captures lines by reference; the log lives only inside this function, so the
  // reference never outlives the list.
  TEventLog log([&](const std::string& Line) { lines << QString::fromLatin1(Line.data(), qsizetype(Line.size())); });
  Call(log);
  return lines;
}

}  // namespace

// Registering the std::function type lets QTest store each row's call in a data column and hand it
// back through QFETCH.
Q_DECLARE_METATYPE(TLogCall)

class EventLogTest : public QObject {
  Q_OBJECT

 private slots:
  // Date-times in the log follow the default QLocale, so fixing US English makes the expected
  // texts such as "1/1/04 12:00:00 PM" hold on any machine.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void entries_data();
  void entries();
  void dateTimes_data();
  void dateTimes();
};

void EventLogTest::entries_data() {
  QTest::addColumn<TLogCall>("call");
  QTest::addColumn<QStringList>("lines");
  // noon and midnight give the two shapes of a date-time text: noon writes date and time, while
  // midnight writes the date alone, "1/2/04".
  const TDateTime noon = Stamp(2004, 1, 1, 12, 0, 0);
  const TDateTime midnight = Stamp(2004, 1, 2, 0, 0, 0);

  // Titles of the outgoing entries: one line each.
  QTest::newRow("connecting") << TLogCall([](TEventLog& L) { L.LogConnecting(); })
                              << QStringList{">>> Connecting (this may take a while)."};
  QTest::newRow("connected") << TLogCall([](TEventLog& L) { L.LogConnected(); }) << QStringList{">>> Connected"};
  // Error codes are written as the signed decimal they were given, negative ones included.
  QTest::newRow("connection failed") << TLogCall([](TEventLog& L) { L.LogConnectionFailed(-2); })
                                     << QStringList{">>> Connection Failed. Error: -2"};
  QTest::newRow("connection refused") << TLogCall([](TEventLog& L) { L.LogConnectionFailed(10061); })
                                      << QStringList{">>> Connection Failed. Error: 10061"};
  QTest::newRow("disconnected, outgoing")
      << TLogCall([](TEventLog& L) { L.LogDisconnected(-1); }) << QStringList{">>> Disconnected. Reason: -1"};
  QTest::newRow("initialized") << TLogCall([](TEventLog& L) { L.LogInitialized(); }) << QStringList{">>> Initialized"};
  QTest::newRow("initialization failed") << TLogCall([](TEventLog& L) { L.LogInitializationFailed(1); })
                                         << QStringList{">>> Initialization failed. Error: 1"};
  // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int; the row checks that the far end of the negative range reaches the text whole.
  QTest::newRow("submit failed") << TLogCall([](TEventLog& L) { L.LogSubmitFailed(-2147483647 - 1); })
                                 << QStringList{">>> Message submit failed. Error: -2147483648"};

  // Submitted: the items and their conditions.
  QTest::newRow("submitted, stamp 0: title alone")
      << TLogCall([](TEventLog& L) { L.LogMessageSubmitted(0); }) << QStringList{">>> Message submited"};
  // The call captures noon by value ([=]) because the row's std::function is run after this
  // function has returned.
  QTest::newRow("submitted with stamp") << TLogCall([=](TEventLog& L) { L.LogMessageSubmitted(noon); })
                                        << QStringList{">>> Message submited", "       TimeStamp: 1/1/04 12:00:00 PM"};
  // The identifier's single trailing blank survives because the TimeStamp item follows it: the
  // trim applies only to the end of the whole details text, not to each item.
  QTest::newRow("submitted with identifier")
      << TLogCall([=](TEventLog& L) { L.LogMessageSubmitted("ID7 ", midnight); })
      << QStringList{">>> Message submited", "       MessageID: ID7 ", "       TimeStamp: 1/2/04"};
  // With stamp 0 the TimeStamp item is left out, so the identifier is the last item, and the
  // trailing trim removes both of its blanks.
  QTest::newRow("submitted, identifier's trailing blank ends the text")
      << TLogCall([](TEventLog& L) { L.LogMessageSubmitted("ID7  ", 0); })
      << QStringList{">>> Message submited", "       MessageID: ID7"};

  // Received: incoming, every condition.
  QTest::newRow("received, all items") << TLogCall([=](TEventLog& L) {
    // With every argument non-empty and a non-zero stamp, all six items appear in this order, and
    // the encoding is written as its enumerator's name.
    L.LogMessageReceived("0612", "0687", "Hi", etUCS2Text, "AB", noon);
  })
                                       << QStringList{"<<< Message received",
                                                      "       Destination: 0612",
                                                      "       Originator: 0687",
                                                      "       SMText: Hi",
                                                      "       Encoding: etUCS2Text",
                                                      "       UDH: AB",
                                                      "       TimeStamp: 1/1/04 12:00:00 PM"};
  // Destination, Originator and SMText appear even when empty, while an empty UDH and a zero stamp
  // are left out, so Encoding ends the entry.
  QTest::newRow("received, empty originator keeps its label")
      << TLogCall([](TEventLog& L) { L.LogMessageReceived("", "", "", et8BitHexadecimal, "", 0); })
      << QStringList{"<<< Message received", "       Destination: ", "       Originator: ", "       SMText: ",
                     "       Encoding: et8BitHexadecimal"};
  // The header is the last item here (stamp 0), so its trailing blank and tab are trimmed. The
  // text is followed by Encoding, so its trailing blank is kept.
  QTest::newRow("received, header's trailing blank dropped, text's kept")
      << TLogCall([](TEventLog& L) { L.LogMessageReceived("1", "2", "end ", et7BitText, "AB \t", 0); })
      << QStringList{"<<< Message received", "       Destination: 1",       "       Originator: 2",
                     "       SMText: end ",  "       Encoding: et7BitText", "       UDH: AB"};
  // CR LF is a single break; the second line gets the seven-blank indent and no label.
  QTest::newRow("received, text of two lines")
      << TLogCall([](TEventLog& L) { L.LogMessageReceived("1", "2", "one\r\ntwo", et7BitText, "", 0); })
      << QStringList{"<<< Message received", "       Destination: 1",      "       Originator: 2", "       SMText: one",
                     "       two",           "       Encoding: et7BitText"};
  // A lone LF, a lone CR and CR LF each count as one break, so "\r\n\r\n" gives exactly one empty
  // line, written as the indent alone.
  QTest::newRow("received, lone LF, lone CR and an empty line")
      << TLogCall([](TEventLog& L) { L.LogMessageReceived("1", "2", "a\nb\rc\r\n\r\nd", et7BitText, "", 0); })
      << QStringList{"<<< Message received",
                     "       Destination: 1",
                     "       Originator: 2",
                     "       SMText: a",
                     "       b",
                     "       c",
                     "       ",
                     "       d",
                     "       Encoding: et7BitText"};
  // The details end at the NUL: "cd" and every later item, Encoding included, are not written.
  QTest::newRow("received, NUL ends the details")
      << TLogCall([](TEventLog& L) { L.LogMessageReceived("1", "2", std::string("ab\0cd", 5), et7BitText, "", 0); })
      << QStringList{"<<< Message received", "       Destination: 1", "       Originator: 2", "       SMText: ab"};

  // Status report: incoming, its own conditions.
  QTest::newRow("status report, all items")
      << TLogCall([=](TEventLog& L) { L.LogStatusReport("M1", midnight, "0612", "0687", 255, -1, noon); })
      << QStringList{"<<< Status report received",      "       MessageID: M1",
                     "       MessageTimeStamp: 1/2/04", "       Destination: 0612",
                     "       Originator: 0687",         "       SMStatus: 255",
                     "       FailureReason: -1",        "       TimeStamp: 1/1/04 12:00:00 PM"};
  // This overload takes no identifier. Unlike a received message, an empty originator and zero
  // stamps drop their items here, while an empty destination and a zero status still show.
  QTest::newRow("status report, empty originator and stamps left out")
      << TLogCall([](TEventLog& L) { L.LogStatusReport(0, "", "", 0, 7, 0); })
      << QStringList{"<<< Status report received", "       Destination: ", "       SMStatus: 0",
                     "       FailureReason: 7"};

  // AddEntry itself.
  QTest::newRow("entry, break at the end adds no line")
      << TLogCall([](TEventLog& L) { L.AddEntry("T", "x\r\n"); }) << QStringList{">>> T", "       x"};
  // Passing true switches the title's mark to "<<<"; the other rows use the default and get ">>>".
  // The break pair "\n\n" encloses one empty line.
  QTest::newRow("entry, two breaks enclose an empty line")
      << TLogCall([](TEventLog& L) { L.AddEntry("T", "x\n\ny", true); })
      << QStringList{"<<< T", "       x", "       ", "       y"};
  // A lone break with nothing before it still yields one empty indented line, whereas a break that
  // follows text at the end ("x\r\n" above) adds none.
  QTest::newRow("entry, a lone break is one empty line")
      << TLogCall([](TEventLog& L) { L.AddEntry("T", "\r"); }) << QStringList{">>> T", "       "};
  // A NUL as the very first character ends the details before any line is written, so only the
  // title remains.
  QTest::newRow("entry, NUL first writes the title alone")
      << TLogCall([](TEventLog& L) { L.AddEntry("T", std::string("\0x", 2)); }) << QStringList{">>> T"};
}

void EventLogTest::entries() {
  QFETCH(TLogCall, call);
  QFETCH(QStringList, lines);
  // Each row's call runs against a log of its own, so rows share no lines.
  QCOMPARE(Written(call), lines);
}

void EventLogTest::dateTimes_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  // The hour has no leading zero, while minutes and seconds always have two digits.
  QTest::newRow("en_US, afternoon") << "en_US" << Stamp(2004, 1, 1, 13, 5, 9) << "1/1/04 1:05:09 PM";
  QTest::newRow("en_US, midnight shows the date alone") << "en_US" << Stamp(2024, 12, 31, 0, 0, 0) << "12/31/24";
  // 500.0 / 86400000.0 is 500 ms as a fraction of a day. The time part is still dropped because
  // hours, minutes and seconds are all zero, whatever the milliseconds.
  QTest::newRow("en_US, milliseconds alone still midnight")
      << "en_US" << Stamp(2024, 12, 31, 0, 0, 0) + 500.0 / 86400000.0 << "12/31/24";
  // de_DE writes a 24-hour clock with two-digit day and month.
  QTest::newRow("de_DE") << "de_DE" << Stamp(2004, 1, 1, 12, 0, 0) << "01.01.04 12:00:00";
  // One second past midnight is no longer midnight, so the time part appears, with "00" as the
  // hour.
  QTest::newRow("de_DE, one second past midnight") << "de_DE" << Stamp(2004, 1, 1, 0, 0, 1) << "01.01.04 00:00:01";
}

void EventLogTest::dateTimes() {
  QFETCH(QString, locale);
  QFETCH(double, value);
  QFETCH(QString, text);
  // The row's locale is set only around DateTimeToStr and is restored before QCOMPARE: a failing
  // QCOMPARE returns from this function, which would otherwise leave the row's locale in place for
  // later rows and tests.
  QLocale::setDefault(QLocale(locale));
  const std::string written = DateTimeToStr(value);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QCOMPARE(QString::fromLatin1(written.data(), qsizetype(written.size())), text);
}

QTEST_GUILESS_MAIN(EventLogTest)
#include "test_event_log.moc"
