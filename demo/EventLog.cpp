/*
 * Turns the client's connection, session and message events into log entries and hands them, line
 * by line, to the writer given at construction. Each Log method gathers its fields as "Label:
 * value" items ending in CR, then cuts the trailing break and blanks with TrimRight. It then calls
 * AddEntry, which splits title and details with EntryLines and passes each line to FLogMemo in
 * order. Time stamps go through DateTimeToStr, which formats them in the default QLocale and
 * converts the text to the ANSI code page.
 */
#include "EventLog.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include "bcCodePage.h"

namespace {

// Seven blanks that EntryLines puts before every details line, empty ones included.
const std::string kIndent(7, ' ');

// The locale's long time format without its time zone fields: the values are
// local times without a zone, and the classic long time is hours, minutes and
// seconds only.
QString LongTimeFormat(const QLocale& Locale) {
  const QString format = Locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    // A quote toggles the quoted state and is copied itself, so a literal t inside quotes, such as
    // 'at', stays in the format.
    if (c == u'\'') quoted = !quoted;
    // Each unquoted t is dropped together with the blanks before it, e.g. "HH:mm:ss t" becomes
    // "HH:mm:ss".
    if (!quoted && c == u't') {
      while (!result.isEmpty() && result.back().isSpace()) result.chop(1);
      continue;
    }
    result += c;
  }
  // Removes blanks left at the front when the format starts with a zone field, e.g. "t HH:mm"
  // gives "HH:mm".
  return result.trimmed();
}

std::string EncodingName(TbcEncodingType Encoding) {
  switch (Encoding) {
    case et7BitText:
      return "et7BitText";
    case et8BitHexadecimal:
      return "et8BitHexadecimal";
    case etUCS2Text:
      return "etUCS2Text";
  }
  // Values outside the three named encodings are written as their integer value.
  return std::to_string(static_cast<int>(Encoding));
}

// Appends one item of a details text: label, value, carriage return.
void AddItem(std::string& Details, const std::string& Label, const std::string& Value) {
  Details += Label;
  Details += Value;
  Details += '\r';
}

// Removes every trailing character with a code from 0 to 32.
std::string TrimRight(std::string Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.pop_back();
  return Text;
}

}  // namespace

std::string DateTimeToStr(TDateTime Value) {
  // DecodeDateTime splits the TDateTime into calendar and clock fields.
  const TDateTimeParts parts = DecodeDateTime(Value);
  const QLocale locale;
  QString text = locale.toString(QDate(parts.Year, parts.Month, parts.Day), locale.dateFormat(QLocale::ShortFormat));
  // A value with no time of day, such as exactly midnight, shows the date alone.
  if (parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0)
    text += u' ' + locale.toString(QTime(parts.Hour, parts.Minute, parts.Second), LongTimeFormat(locale));
  // The QString goes to the ANSI code page through UTF-16, the form the log writer takes.
  return WideToAnsi(text.toStdU16String());
}

std::vector<std::string> EntryLines(const std::string& Title, const std::string& Details, bool Incoming) {
  std::vector<std::string> lines{(Incoming ? "<<< " : ">>> ") + Title};
  // Without a NUL, find returns npos and substr(0, npos) keeps the whole text.
  const std::string text = Details.substr(0, Details.find('\0'));
  size_t start = 0;
  // The loop ends once start reaches the end, so a final break adds no line, while two breaks in a
  // row give an indented empty line: "A\r\rB" yields "A", "" and "B".
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    lines.push_back(kIndent + text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    // CR LF counts as one break: for "A\r\nB" the break is found at 1 and start moves to 3.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

void TEventLog::AddEntry(const std::string& Title, const std::string& Details, bool Incoming) {
  // The title line always comes first, even when Details is empty.
  for (const auto& line : EntryLines(Title, Details, Incoming)) FLogMemo(line);
}

// These entries are a title only; result codes and reasons are written as decimal numbers.
void TEventLog::LogConnecting() { AddEntry("Connecting (this may take a while)."); }
void TEventLog::LogConnected() { AddEntry("Connected"); }
void TEventLog::LogConnectionFailed(int32_t ResultCode) {
  AddEntry("Connection Failed. Error: " + std::to_string(ResultCode));
}
void TEventLog::LogDisconnected(int32_t Reason) { AddEntry("Disconnected. Reason: " + std::to_string(Reason)); }
void TEventLog::LogInitialized() { AddEntry("Initialized"); }
void TEventLog::LogInitializationFailed(int32_t ResultCode) {
  AddEntry("Initialization failed. Error: " + std::to_string(ResultCode));
}
void TEventLog::LogSubmitFailed(int32_t ResultCode) {
  AddEntry("Message submit failed. Error: " + std::to_string(ResultCode));
}

void TEventLog::LogMessageSubmitted(const std::string& MessageID, TDateTime TimeStamp) {
  std::string details;
  // Each item is optional: an empty MessageID or a zero TimeStamp leaves its line out, and with
  // both missing the entry is the title alone.
  if (!MessageID.empty()) AddItem(details, "MessageID: ", MessageID);
  if (TimeStamp != 0) AddItem(details, "TimeStamp: ", DateTimeToStr(TimeStamp));
  // TrimRight removes the CR after the last item and any trailing blanks of its value.
  AddEntry("Message submited", TrimRight(details));
}

void TEventLog::LogMessageReceived(const std::string& Destination, const std::string& Originator,
                                   const std::string& SMText, TbcEncodingType Encoding,
                                   const std::string& UserDataHeader, TDateTime TimeStamp) {
  std::string details;
  // Destination, originator, text and encoding always appear, even when empty, as a label with no
  // value.
  AddItem(details, "Destination: ", Destination);
  AddItem(details, "Originator: ", Originator);
  AddItem(details, "SMText: ", SMText);
  AddItem(details, "Encoding: ", EncodingName(Encoding));
  if (!UserDataHeader.empty()) AddItem(details, "UDH: ", UserDataHeader);
  if (TimeStamp != 0) AddItem(details, "TimeStamp: ", DateTimeToStr(TimeStamp));
  // true marks the entry as incoming, giving it the "<<< " prefix.
  AddEntry("Message received", TrimRight(details), true);
}

void TEventLog::LogStatusReport(const std::string& MessageID, TDateTime MessageTimeStamp,
                                const std::string& Destination, const std::string& Originator, uint8_t SMStatus,
                                int32_t FailureReason, TDateTime TimeStamp) {
  std::string details;
  if (!MessageID.empty()) AddItem(details, "MessageID: ", MessageID);
  if (MessageTimeStamp != 0) AddItem(details, "MessageTimeStamp: ", DateTimeToStr(MessageTimeStamp));
  AddItem(details, "Destination: ", Destination);
  if (!Originator.empty()) AddItem(details, "Originator: ", Originator);
  // std::to_string takes the uint8_t as a number, so the status prints as digits rather than a
  // character.
  AddItem(details, "SMStatus: ", std::to_string(SMStatus));
  AddItem(details, "FailureReason: ", std::to_string(FailureReason));
  if (TimeStamp != 0) AddItem(details, "TimeStamp: ", DateTimeToStr(TimeStamp));
  AddEntry("Status report received", TrimRight(details), true);
}
