/*
 * Builds the demo's fixed-size main window, wires its buttons and the UCP component's events to
 * handlers, and reports the errors that leave them. The constructor creates the controls, fits the
 * font to their boxes, creates the component and links its callbacks. It then watches the thread's
 * message queue with a socket notifier and finally creates the event log that every handler writes
 * to. Button clicks, the logo click and queued component events all run inside Guarded, so an
 * std::exception leaving a handler reaches ShowException and the replaceable error box. Field
 * texts reach the component as ANSI strings, numbers through StrToInt.
 */
#include "Main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "About.h"
#include "Pictures.h"
#include "Settings.h"
#include "bcCodePage.h"
#include "bcMessageQueue.h"
#include "bcUnicodeCtrls.h"

// ---------------------------------------------------------------------------
// Conversions and error handling

namespace {

// Both directions pass through UTF-16 and the bcCodePage helpers.
std::string Ansi(const QString& Text) { return WideToAnsi(Text.toStdU16String()); }
QString FromAnsi(const std::string& Text) { return QString::fromStdU16String(AnsiToWide(Text)); }

[[noreturn]] void ConvertError(const QString& Text) {
  // Quotes the whole unparsed text, e.g. "'12a' is not a valid integer value".
  throw EConvertError("'" + Ansi(Text) + "' is not a valid integer value");
}

// Returns 0 to 15 for a hexadecimal digit of either case and -1 for anything else; StrToInt
// rejects digits not below its base, so decimal parsing uses it too.
int HexDigit(QChar C) {
  if (C >= u'0' && C <= u'9') return C.unicode() - u'0';
  if (C >= u'a' && C <= u'f') return C.unicode() - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C.unicode() - u'A' + 10;
  return -1;
}

void DefaultErrorBox(QWidget* Parent, const QString& Caption, const QString& Message) {
  QMessageBox box(QMessageBox::Critical, Caption, Message, QMessageBox::Ok, Parent);
  box.exec();
}

TErrorBox& ErrorBox() {
  // A function-local static, set to the default box on first use, that SetErrorBox replaces for
  // the rest of the process.
  static TErrorBox box = DefaultErrorBox;
  return box;
}

}  // namespace

int32_t StrToInt(const QString& Text) {
  qsizetype i = 0;
  const qsizetype n = Text.size();
  while (i < n && Text[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (Text[i] == u'-' || Text[i] == u'+')) negative = Text[i++] == u'-';
  // An empty text, blanks only, or a sign with nothing after it is an error.
  if (i >= n) ConvertError(Text);

  int base = 10;
  // "$1F", "x1F" and "0x1F" all read as 31; the "0x" form needs both characters, so "0" alone
  // stays decimal zero.
  if (Text[i] == u'$' || Text[i] == u'x' || Text[i] == u'X') {
    base = 16;
    ++i;
  } else if (Text[i] == u'0' && i + 1 < n && (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // A prefix with no digits after it, such as "$" or "-0x", is an error.
  if (i >= n) ConvertError(Text);

  uint64_t value = 0;
  for (; i < n; ++i) {
    const int digit = HexDigit(Text[i]);
    if (digit < 0 || digit >= base) ConvertError(Text);
    value = value * base + digit;
    // Checking after every digit keeps value at most 0xFFFFFFFF before the next multiply, so the
    // uint64_t never overflows; decimal allows 2147483648 only with a minus sign.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    if (value > limit) ConvertError(Text);
  }
  const auto bits = static_cast<uint32_t>(value);
  // Negation works on the unsigned 32 bits: "-2147483648" gives the int32_t minimum, and
  // "$FFFFFFFF" and "-$1" both give -1.
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

// An empty function restores DefaultErrorBox.
void SetErrorBox(TErrorBox Box) { ErrorBox() = Box ? std::move(Box) : DefaultErrorBox; }

void ShowException(QWidget* Parent, const std::exception& Error) {
  QString message = FromAnsi(Error.what());
  // A message already ending in a full stop is left alone; others, such as the conversion error
  // text, get one added.
  if (!message.endsWith(u'.')) message += u'.';
  ErrorBox()(Parent, kApplicationTitle, message);
}

// ---------------------------------------------------------------------------
// The window

namespace {

QFont WindowFont() {
  // Where the classic face is missing, narrow faces of similar metrics keep
  // the captions inside their fixed boxes.
  static const bool substituted = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")});
    return true;
  }();
  (void)substituted;
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);  // 8 points at 96 dots an inch
  return font;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, const QString& Text, QRect Geometry) {
  auto* edit = new QLineEdit(Text, Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  edit->setGeometry(Geometry);
  return edit;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption, QRect Geometry) {
  auto* button = new QPushButton(Caption, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setGeometry(Geometry);
  // As on the classic desktop, Enter presses the button that has the focus
  // (Space does anyway); no button is the window's default.
  button->setAutoDefault(true);
  return button;
}

QCheckBox* Check(QWidget* Parent, const char* Name, const QString& Caption, bool Checked, QRect Geometry) {
  auto* check = new QCheckBox(Caption, Parent);
  check->setObjectName(QString::fromLatin1(Name));
  check->setGeometry(Geometry);
  check->setChecked(Checked);
  return check;
}

// A label 4 pixels below the top of its control, in the room left of it.
void Caption(QWidget* Parent, const QString& Text, int Left, const QWidget* Control) {
  constexpr int kGap = 4;
  auto* label = new QLabel(Text, Parent);
  // The label fills the room from Left to 4 pixels before the control: for ebHost at x 216 with
  // Left 136 it is 76 pixels wide and starts at y 12.
  label->setGeometry(Left, Control->y() + 4, Control->x() - kGap - Left, label->sizeHint().height());
}

// Whether a control shows the whole of its text in its fixed box.
bool ShowsWholeText(QWidget* Control) {
  // Picture labels have empty text and so always count as fitting, whatever their pixmap's size.
  if (auto* label = qobject_cast<QLabel*>(Control))
    return label->text().isEmpty() || label->sizeHint().width() <= label->width();
  if (auto* button = qobject_cast<QPushButton*>(Control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    // The text's advance plus the style's button margin on each side is compared with the button's
    // fixed width.
    const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    return button->fontMetrics().horizontalAdvance(button->text()) + margins <= button->width();
  }
  if (qobject_cast<QCheckBox*>(Control) || qobject_cast<QComboBox*>(Control))
    return Control->sizeHint().width() <= Control->width();
  // Edits, memos, frames and other widgets have no caption to fit and never hold the font back.
  return true;
}

// The window's font, as wide as every control's text allows: the classic
// face and its look-alikes fit as they are; a wider face (on a machine with
// only the default fonts) is narrowed until the texts fit their boxes.
void FitFont(QWidget* Window, QFont Font) {
  // The child list is taken once; each control measures with the font it inherits when fits()
  // runs.
  const auto controls = Window->findChildren<QWidget*>();
  const auto fits = [&] { return std::all_of(controls.begin(), controls.end(), ShowsWholeText); };
  constexpr int kNarrowest = QFont::Condensed, kStep = 4;
  Window->setFont(Font);
  // Stretch steps 96, 92 and so on down to 76, the last not below QFont::Condensed (75); if no
  // step fits, the window keeps stretch 76.
  for (int stretch = QFont::Unstretched; !fits() && stretch - kStep >= kNarrowest; stretch -= kStep) {
    Font.setStretch(stretch - kStep);
    Window->setFont(Font);
  }
}

QWidget* Line(QWidget* Parent, const char* Name, QRect Geometry) {
  auto* line = new QWidget(Parent);
  line->setObjectName(QString::fromLatin1(Name));
  line->setGeometry(Geometry);
  // With the palette's Window colour filled in, the empty widget draws as a solid bar of
  // kWorkspaceColour, e.g. Shape1 is 380 by 1 pixels.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, kWorkspaceColour);
  line->setPalette(palette);
  return line;
}

void CentreOnScreen(QWidget* Window) {
  if (QScreen* screen = Window->screen()) {
    // frameGeometry includes the title bar and borders, so the whole frame is centred in the
    // screen's available area.
    QRect frame = Window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    Window->move(frame.topLeft());
  }
}

}  // namespace

TfmMain::TfmMain(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(kApplicationTitle);
  setWindowIcon(QIcon(ProgramIcon()));
  setFixedSize(520, 524);
  // The font is set before the controls exist so Caption measures labels with it; FitFont may then
  // narrow it.
  setFont(WindowFont());
  CreateControls();
  FitFont(this, WindowFont());
  bcTellvaneUCP1 = std::make_unique<TbcTellvaneUCP>(nullptr);
  // Callbacks are linked once the component exists; FLog, which they write to, is created by
  // FormCreate at the end of this constructor.
  LinkComponent();
  // The component posts its events to this thread's message queue; the queue's
  // descriptor is readable while any wait. Every event loop of the thread (the
  // main one, a modal box's) delivers them; a blocking call does not.
  FComponentEvents = new QSocketNotifier(MessageQueue::Handle(), QSocketNotifier::Read, this);
  connect(FComponentEvents, &QSocketNotifier::activated, this, [this] { DeliverComponentEvents(); });
  FormCreate();
}

TfmMain::~TfmMain() {
  // FLog is released before the component, so no handler may run from here on.
  FormDestroy();
  // The component's destruction ends a session without firing events.
  bcTellvaneUCP1.reset();
}

void TfmMain::CreateControls() {
  imgBackground = new QLabel(this);
  imgBackground->setObjectName(QStringLiteral("imgBackground"));
  imgBackground->setPixmap(BandPicture());
  // The 600-pixel band starts at y -76, so its lower 524 pixels fill the window's full height and
  // the top 76 are cut off.
  imgBackground->setGeometry(0, -76, 96, 600);
  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setPixmap(LogoPicture());
  imgLogo->setGeometry(12, 12, 72, 30);
  imgLogo->setCursor(Qt::PointingHandCursor);
  // Routes the logo's mouse events to eventFilter, which makes the picture clickable.
  imgLogo->installEventFilter(this);
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::VLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(96, -4, 2, 528);
  Shape1 = Line(this, "Shape1", QRect(132, 72, 380, 1));
  Shape2 = Line(this, "Shape2", QRect(132, 160, 380, 1));
  Shape3 = Line(this, "Shape3", QRect(132, 384, 380, 1));

  ebHost = Edit(this, "ebHost", QStringLiteral("0.0.0.0"), QRect(216, 8, 117, 21));
  ebPort = Edit(this, "ebPort", QStringLiteral("0"), QRect(376, 8, 41, 21));
  btnConnect = Button(this, "btnConnect", QStringLiteral("Connect"), QRect(436, 8, 69, 23));
  btnDisconnect = Button(this, "btnDisconnect", QStringLiteral("Disconnect"), QRect(436, 40, 69, 23));
  ebAccount = Edit(this, "ebAccount", QString(), QRect(216, 84, 117, 21));
  ebTON = Edit(this, "ebTON", QStringLiteral("1"), QRect(376, 84, 41, 21));
  ebPassword = Edit(this, "ebPassword", QString(), QRect(216, 108, 117, 21));
  ebPassword->setEchoMode(QLineEdit::Password);
  ebPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  ebNPI = Edit(this, "ebNPI", QStringLiteral("1"), QRect(376, 108, 41, 21));
  cbUseAuthentication = Check(this, "cbUseAuthentication", QStringLiteral("Use authentication (OT-60 operation)"),
                              false, QRect(216, 132, 205, 17));
  btnInitialize = Button(this, "btnInitialize", QStringLiteral("Initialize"), QRect(436, 84, 69, 23));
  ebOriginator = Edit(this, "ebOriginator", QString(), QRect(216, 172, 201, 21));
  ebDestination = Edit(this, "ebDestination", QString(), QRect(216, 196, 201, 21));
  memoSubmit = new TbcUnicodeMemo(this);
  memoSubmit->setObjectName(QStringLiteral("memoSubmit"));
  memoSubmit->setGeometry(216, 220, 201, 65);
  ebUDH = Edit(this, "ebUDH", QString(), QRect(216, 288, 201, 21));
  cbEncoding = new QComboBox(this);
  cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
  cbEncoding->setGeometry(216, 312, 201, 21);
  // Item order matters: btnSubmitClick maps index 1 and 2 to the 8-bit and UCS2 encodings and
  // anything else to 7-bit text.
  cbEncoding->addItems({QStringLiteral("Normal - 7 bit encoded text"), QStringLiteral("Data - 8 bit encoded data"),
                        QStringLiteral("Unicode - UCS2 encoded text")});
  cbStatusReport = Check(this, "cbStatusReport", QStringLiteral("Request status report for the message"), true,
                         QRect(216, 344, 209, 17));
  cbDirectDisplay =
      Check(this, "cbDirectDisplay", QStringLiteral("Direct display (Flash SMS)"), false, QRect(216, 360, 209, 17));
  btnSubmit = Button(this, "btnSubmit", QStringLiteral("Submit"), QRect(436, 172, 69, 23));
  btnAbout = Button(this, "btnAbout", QStringLiteral("About..."), QRect(436, 354, 69, 23));
  memoLog = new QPlainTextEdit(this);
  memoLog->setObjectName(QStringLiteral("memoLog"));
  memoLog->setGeometry(136, 408, 373, 101);
  memoLog->setReadOnly(true);
  // Without wrapping and with both scroll bars always shown, each log line stays on one row and
  // long lines scroll sideways.
  memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on instead of being typed, and the read-only memo still takes focus as the last stop
  // of the tab order.
  memoLog->setTabChangesFocus(true);
  memoLog->setFocusPolicy(Qt::StrongFocus);

  Caption(this, QStringLiteral("SMSC address:"), 136, ebHost);
  Caption(this, QStringLiteral("Port:"), 340, ebPort);
  Caption(this, QStringLiteral("Account:"), 136, ebAccount);
  Caption(this, QStringLiteral("TON:"), 340, ebTON);
  Caption(this, QStringLiteral("Password:"), 136, ebPassword);
  Caption(this, QStringLiteral("NPI:"), 340, ebNPI);
  Caption(this, QStringLiteral("Originator:"), 136, ebOriginator);
  Caption(this, QStringLiteral("Destination:"), 136, ebDestination);
  Caption(this, QStringLiteral("Message:"), 136, memoSubmit);
  Caption(this, QStringLiteral("UDH:"), 136, ebUDH);
  Caption(this, QStringLiteral("Encoding:"), 136, cbEncoding);
  auto* logCaption = new QLabel(QStringLiteral("Event log:"), this);
  // This caption sits above the memo, not to its left, so it is placed directly rather than with
  // Caption.
  logCaption->setGeometry(136, 392, memoLog->width(), logCaption->sizeHint().height());

  const QList<QWidget*> tabOrder{
      ebHost,     ebPort, btnConnect,          btnDisconnect,  ebAccount,       ebTON,
      ebPassword, ebNPI,  cbUseAuthentication, btnInitialize,  ebOriginator,    ebDestination,
      memoSubmit, ebUDH,  cbEncoding,          cbStatusReport, cbDirectDisplay, btnSubmit,
      btnAbout,   memoLog};
  // Each call chains one pair, so the list's order becomes the Tab order from ebHost to memoLog.
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Every click runs through Guarded, so an EConvertError or other std::exception shows the error
  // box instead of leaving the Qt slot.
  connect(btnConnect, &QPushButton::clicked, this, [this] { Guarded([this] { btnConnectClick(); }); });
  connect(btnDisconnect, &QPushButton::clicked, this, [this] { Guarded([this] { btnDisconnectClick(); }); });
  connect(btnInitialize, &QPushButton::clicked, this, [this] { Guarded([this] { btnInitializeClick(); }); });
  connect(btnSubmit, &QPushButton::clicked, this, [this] { Guarded([this] { btnSubmitClick(); }); });
  connect(btnAbout, &QPushButton::clicked, this, [this] { Guarded([this] { btnAboutClick(); }); });
}

void TfmMain::LinkComponent() {
  // The handlers run straight from the pump: an error that leaves one reaches
  // DeliverComponentEvents, so the handler did not return and the component
  // leaves the frame unacknowledged (the centre sends it again).
  bcTellvaneUCP1->OnDisconnected = [this](TObject* Sender, int32_t Reason) {
    bcTellvaneUCP1Disconnected(Sender, Reason);
  };
  bcTellvaneUCP1->OnMessageReceived = [this](TObject* Sender, const std::string& Destination,
                                             const std::string& Originator, const std::u16string& SMText,
                                             TbcEncodingType Encoding, const std::string& UserDataHeader,
                                             TDateTime TimeStamp) {
    bcTellvaneUCP1MessageReceived(Sender, Destination, Originator, SMText, Encoding, UserDataHeader, TimeStamp);
  };
  bcTellvaneUCP1->OnStatusReportReceived = [this](TObject* Sender, TDateTime MessageTimeStamp,
                                                  const std::string& Destination, const std::string& Originator,
                                                  uint8_t SMStatus, int32_t FailureReason, TDateTime TimeStamp) {
    bcTellvaneUCP1StatusReportReceived(Sender, MessageTimeStamp, Destination, Originator, SMStatus, FailureReason,
                                       TimeStamp);
  };
}

void TfmMain::Guarded(const std::function<void()>& Handler) {
  try {
    // Only std::exception and its subclasses are caught; work the handler did before raising, such
    // as an entry already logged, stays.
    Handler();
  } catch (const std::exception& error) {
    ShowException(this, error);
  }
}

void TfmMain::DeliverComponentEvents() {
  // Where the application reports an error that leaves an event handler; the
  // events queued behind it follow on the next call.
  Guarded([] { MessageQueue::ProcessMessages(); });
}

void TfmMain::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Centring happens only on the first show; later shows keep the place the window was moved to.
  if (!FCentred) {
    FCentred = true;
    CentreOnScreen(this);
  }
}

bool TfmMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == imgLogo && IsClickRelease(imgLogo, Event)) {
    Guarded([this] { imgLogoClick(); });
    // Returning true consumes the release, so the logo label never sees it.
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// Handlers

void TfmMain::FormCreate() {
  // Each ANSI line from the log is converted back to QString and appended as the memo's new last
  // paragraph.
  FLog = std::make_unique<TEventLog>([this](const std::string& Line) { memoLog->appendPlainText(FromAnsi(Line)); });
  // Index 0 makes 7-bit text the starting encoding.
  cbEncoding->setCurrentIndex(0);
}

void TfmMain::FormDestroy() { FLog.reset(); }

void TfmMain::btnConnectClick() {
  // Each connect attempt starts with an empty log.
  memoLog->clear();
  FLog->LogConnecting();
  memoLog->viewport()->repaint();  // shows the entry while the connection attempt blocks
  // The port is parsed after the Connecting entry is written, so a bad port leaves that entry,
  // shows the error box and makes no attempt.
  const int32_t remotePort = StrToInt(ebPort->text());
  const std::string remoteHost = Ansi(ebHost->text());
  const int32_t result = bcTellvaneUCP1->Connect(remoteHost, remotePort);
  // Zero means success; any other result is logged as the error code.
  if (result != 0)
    FLog->LogConnectionFailed(result);
  else
    FLog->LogConnected();
}

void TfmMain::btnDisconnectClick() { bcTellvaneUCP1->Disconnect(); }

void TfmMain::btnInitializeClick() {
  // This order decides which conversion error shows when both numbers are wrong.
  const int32_t npi = StrToInt(ebNPI->text());
  const std::string password = Ansi(ebPassword->text());
  const bool useAuthentication = cbUseAuthentication->isChecked();
  const int32_t ton = StrToInt(ebTON->text());
  const std::string address = Ansi(ebAccount->text());
  // The casts keep only the low 8 bits, e.g. a TON of 257 is sent as 1.
  const int32_t result = bcTellvaneUCP1->InitializeSession(address, static_cast<uint8_t>(ton),
                                                           static_cast<uint8_t>(npi), password, useAuthentication);
  if (result != 0)
    FLog->LogInitializationFailed(result);
  else
    FLog->LogInitialized();
}

void TfmMain::btnSubmitClick() {
  TbcEncodingType encoding = et7BitText;
  // currentIndex is -1 when nothing is selected, which falls to the default and keeps 7-bit text.
  switch (cbEncoding->currentIndex()) {
    case 1:
      encoding = et8BitHexadecimal;
      break;
    case 2:
      encoding = etUCS2Text;
      break;
    default:
      break;
  }
  TbcSubmitOptionSet options;
  if (cbStatusReport->isChecked()) options.Include(soRequestStatusReport);
  if (cbDirectDisplay->isChecked()) options.Include(soDirectDisplay);
  const std::u16string text = memoSubmit->GetWideText();
  const std::string userDataHeader = Ansi(ebUDH->text());
  const std::string originator = Ansi(ebOriginator->text());
  const std::string destination = Ansi(ebDestination->text());
  // Starts at zero; the log leaves out the time stamp line while it stays zero.
  TDateTime timeStamp = 0;
  const int32_t result =
      bcTellvaneUCP1->SubmitMessage(destination, originator, text, encoding, userDataHeader, options, timeStamp);
  if (result != 0)
    FLog->LogSubmitFailed(result);
  else
    FLog->LogMessageSubmitted(timeStamp);
}

void TfmMain::btnAboutClick() {
  // Nothing happens while the about box does not exist.
  if (fmAbout != nullptr) fmAbout->exec();
}

void TfmMain::imgLogoClick() { OpenMakerWebPage(); }

void TfmMain::bcTellvaneUCP1Disconnected(TObject*, int32_t Reason) { FLog->LogDisconnected(Reason); }

void TfmMain::bcTellvaneUCP1MessageReceived(TObject*, const std::string& Destination, const std::string& Originator,
                                            const std::u16string& SMText, TbcEncodingType Encoding,
                                            const std::string& UserDataHeader, TDateTime TimeStamp) {
  // The UTF-16 message text is converted to the ANSI code page for the log.
  FLog->LogMessageReceived(Destination, Originator, WideToAnsi(SMText), Encoding, UserDataHeader, TimeStamp);
}

void TfmMain::bcTellvaneUCP1StatusReportReceived(TObject*, TDateTime MessageTimeStamp, const std::string& Destination,
                                                 const std::string& Originator, uint8_t SMStatus, int32_t FailureReason,
                                                 TDateTime TimeStamp) {
  // The overload without a message ID is used, so the status entry has no MessageID line.
  FLog->LogStatusReport(MessageTimeStamp, Destination, Originator, SMStatus, FailureReason, TimeStamp);
}
