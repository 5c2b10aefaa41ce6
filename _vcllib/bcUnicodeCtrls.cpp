#include "bcUnicodeCtrls.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

TbcUnicodeCustomMemo::TbcUnicodeCustomMemo(QWidget* Owner) : QPlainTextEdit(Owner) {
  setTabChangesFocus(true);
  setLineWrapMode(WidgetWidth);
  SetScrollBars(ssNone);
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int Position, int, int Added) { EnforceMaxLength(Position, Added); });
}

std::u16string TbcUnicodeCustomMemo::GetWideText() const {
  QString text;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    if (block != document()->begin()) text += u"\r\n";
    text += block.text();
  }
  return text.toStdU16String();
}

void TbcUnicodeCustomMemo::SetWideText(const std::u16string& Text) {
  QString text = QString::fromStdU16String(Text);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  setPlainText(text);
}

void TbcUnicodeCustomMemo::SetMaxLength(int Value) { FMaxLength = Value < 0 ? 0 : Value; }

void TbcUnicodeCustomMemo::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  const auto policy = [Value](TScrollStyle Bar) {
    return Value == Bar || Value == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  };
  setHorizontalScrollBarPolicy(policy(ssHorizontal));
  setVerticalScrollBarPolicy(policy(ssVertical));
}

void TbcUnicodeCustomMemo::keyPressEvent(QKeyEvent* Event) {
  const bool isReturn = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  if (isReturn && !FWantReturns) {
    if (!(Event->modifiers() & Qt::ControlModifier)) {
      Event->ignore();  // the window's default button, if any, takes it
      return;
    }
    if (!isReadOnly()) textCursor().insertBlock();  // Ctrl+Enter still breaks the line
    return;
  }
  QPlainTextEdit::keyPressEvent(Event);
}

// Cuts what the user just entered back to the limit. A line break counts as
// the two code units it takes in the handed-out text.
void TbcUnicodeCustomMemo::EnforceMaxLength(int Position, int Added) {
  if (FMaxLength == 0 || Added <= 0) return;
  const int excess = static_cast<int>(GetWideText().size()) - FMaxLength;
  if (excess <= 0) return;
  QTextCursor cursor(document());
  const int end = Position + Added;
  int cut = 0;
  int start = end;
  // Walk back over the inserted characters until enough code units are gone.
  while (start > Position && cut < excess) {
    --start;
    const QChar c = document()->characterAt(start);
    cut += (c == QChar::ParagraphSeparator) ? 2 : 1;
    if (c.isLowSurrogate() && start > Position) {
      --start;  // never split a surrogate pair
      ++cut;
    }
  }
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}
