// A multi-line edit control that hands its text out as UTF-16, every
// character included (scripts beyond Latin-1 and characters outside the Basic
// Multilingual Plane).
//
// Qt's text widgets are UTF-16 throughout, so typing, showing and reading
// text need no bridging: the control is a QPlainTextEdit with the classic
// memo properties that mean something here.
#pragma once

#include <QPlainTextEdit>
#include <string>

// Which scroll bars a memo shows; those it shows, it shows at all times.
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TbcUnicodeCustomMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TbcUnicodeCustomMemo(QWidget* Owner = nullptr);

  // The whole text as typed; lines are joined by CR LF, as a classic memo
  // hands out its text.
  std::u16string GetWideText() const;
  // Replaces the text; CR LF, a lone CR or LF each break a line.
  void SetWideText(const std::u16string& Text);

  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool Value) { setReadOnly(Value); }
  // Long lines wrap at the control's width (default true).
  bool WordWrap() const { return lineWrapMode() != NoWrap; }
  void SetWordWrap(bool Value) { setLineWrapMode(Value ? WidgetWidth : NoWrap); }
  // The most UTF-16 code units the user can enter; 0: no limit (default).
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int Value);
  // Enter starts a new line (default true); otherwise the window gets it
  // and Ctrl+Enter breaks the line.
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool Value) { FWantReturns = Value; }
  // Scroll bars (default none, however long the text).
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  // Tab is typed (default false); otherwise it moves the focus.
  bool WantTabs() const { return !tabChangesFocus(); }
  void SetWantTabs(bool Value) { setTabChangesFocus(!Value); }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void EnforceMaxLength(int Position, int Added);

  int FMaxLength = 0;
  TScrollStyle FScrollBars = ssNone;
  bool FWantReturns = true;
};

// The memo as the main window places it.
class TbcUnicodeMemo : public TbcUnicodeCustomMemo {
  Q_OBJECT

 public:
  using TbcUnicodeCustomMemo::TbcUnicodeCustomMemo;
};
