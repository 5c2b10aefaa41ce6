// The demonstration client's event log: the wording of every entry, written
// as text lines into the main window's log memo.
//
// An entry is a title line, prefixed ">>> " (outgoing, and everything else)
// or "<<< " (a received message or status report), followed by the lines of
// its details, each indented by seven blanks. The log only appends; the main
// window decides when the memo is emptied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bcDateTime.h"
#include "buSMSCExtractSM.h"

// The platform's standard date-time text in the user's locale (QLocale's
// default): the short date, then a blank and the long time unless hours,
// minutes and seconds are all zero; 8-bit text in the ANSI code page.
std::string DateTimeToStr(TDateTime Value);

// The lines one entry puts into the memo (without line terminators): the
// prefixed title, then each line of Details indented. Details splits at CR LF,
// a lone CR or a lone LF; a break at the very end adds no empty line; a NUL
// ends the text.
std::vector<std::string> EntryLines(const std::string& Title, const std::string& Details, bool Incoming);

class TEventLog {
 public:
  // Receives each line, in order, to be appended as the memo's new last line.
  using TLineWriter = std::function<void(const std::string& Line)>;

  explicit TEventLog(TLineWriter LogMemo) : FLogMemo(std::move(LogMemo)) {}

  void AddEntry(const std::string& Title, const std::string& Details, bool Incoming);
  void AddEntry(const std::string& Title, const std::string& Details) { AddEntry(Title, Details, false); }
  void AddEntry(const std::string& Title) { AddEntry(Title, std::string(), false); }

  void LogConnecting();
  void LogConnected();
  void LogConnectionFailed(int32_t ResultCode);
  void LogDisconnected(int32_t Reason);
  void LogInitialized();
  void LogInitializationFailed(int32_t ResultCode);
  void LogMessageSubmitted(const std::string& MessageID, TDateTime TimeStamp);
  void LogMessageSubmitted(TDateTime TimeStamp) { LogMessageSubmitted(std::string(), TimeStamp); }
  void LogSubmitFailed(int32_t ResultCode);
  void LogMessageReceived(const std::string& Destination, const std::string& Originator, const std::string& SMText,
                          TbcEncodingType Encoding, const std::string& UserDataHeader, TDateTime TimeStamp);
  void LogStatusReport(const std::string& MessageID, TDateTime MessageTimeStamp, const std::string& Destination,
                       const std::string& Originator, uint8_t SMStatus, int32_t FailureReason, TDateTime TimeStamp);
  void LogStatusReport(TDateTime MessageTimeStamp, const std::string& Destination, const std::string& Originator,
                       uint8_t SMStatus, int32_t FailureReason, TDateTime TimeStamp) {
    LogStatusReport(std::string(), MessageTimeStamp, Destination, Originator, SMStatus, FailureReason, TimeStamp);
  }

 private:
  TLineWriter FLogMemo;
};
