// The main window and the about box against a fake centre speaking UCP:
// start-up defaults, the handlers' calls and log entries, events arriving
// through Qt's event loop (also under the modal about box, and only after a
// blocking call has returned), errors leaving a handler, the error box of
// the integer fields, and every control's text shown whole.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <stdexcept>
#include <utility>

#include "About.h"
#include "AnswerScript.h"
#include "Main.h"
#include "Settings.h"
#include "UcpCentre.h"
#include "bcUnicodeCtrls.h"

using namespace std::chrono_literals;

namespace {

// The centre's answers by operation type.
class Script : public AnswerScript<int, UcpParsed> {
 public:
  // Answers each frame the fake centre receives. Frames that do not parse and replies (OR other
  // than 'O') get no answer; operations are answered by whatever was registered for their
  // operation type.
  std::vector<Bytes> operator()(const Bytes& Frame) {
    const auto parsed = ParseUcpFrame(Frame);
    if (!parsed || parsed->OR != 'O') return {};
    return Reply(parsed->OT, *parsed);
  }
};

// Builds an answer that ignores the parsed operation and returns the same frames every time; the
// frames are captured by value, so the vector passed in may go away.
Script::Answer Reply(std::vector<Bytes> Frames) {
  return [Frames](const UcpParsed&) { return Frames; };
}

// The positive submit answer carries this text; its time part is what the submission entry shows
// as kSubmitStampText under US English.
const std::string kSubmitStamp = "0612345678:010104120000";  // 1 January 2004, 12:00:00
const QString kSubmitStampText = QStringLiteral("       TimeStamp: 1/1/04 12:00:00 PM");

// Receives what the desktop's URL opener would open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  // The URLs in the order they were opened, so a test can count both the opens and their order.
  QList<QUrl> Opened;

 public slots:
  // The slot's name must match the "open" passed to QDesktopServices::setUrlHandler, which looks
  // the method up by name.
  void open(const QUrl& Url) { Opened << Url; }
};

// The texts of Window's controls that do not show whole: wider than the room
// their control gives them, taller than a word-wrapped label, placed beyond
// the window's edge, or a label running into a control beside it.
QStringList CutTexts(QWidget* Window) {
  // findChildren searches recursively, so controls inside nested containers are checked too.
  const auto controls = Window->findChildren<QWidget*>();
  // Maps a control's rectangle into Window's coordinates, so controls with different parents can
  // be checked for overlap and against the window's edge.
  const auto placed = [Window](const QWidget* Control) {
    return QRect(Control->mapTo(Window, QPoint(0, 0)), Control->size());
  };
  QStringList cut;
  for (QWidget* control : controls) {
    const QFontMetrics metrics = control->fontMetrics();
    std::vector<std::pair<QString, int>> texts;  // each text, and the room for it
    if (auto* label = qobject_cast<QLabel*>(control)) {
      if (label->text().isEmpty()) continue;
      const QRect room = label->contentsRect();
      if (label->wordWrap()) {
        // boundingRect with TextWordWrap lays the text out within the room's width, so a text that
        // wraps onto more lines than fit shows up as a greater height.
        if (metrics.boundingRect(room, Qt::TextWordWrap | label->alignment(), label->text()).height() > room.height())
          cut << label->text();
      } else {
        texts.emplace_back(label->text(), room.width());
      }
      // A label that overlaps an edit, combo, memo or button is reported, with the other control
      // named by its objectName.
      for (QWidget* other : controls) {
        const bool input = qobject_cast<QLineEdit*>(other) || qobject_cast<QComboBox*>(other) ||
                           qobject_cast<QPlainTextEdit*>(other) || qobject_cast<QAbstractButton*>(other);
        if (input && placed(other).intersects(placed(label)))
          cut << label->text() + " (over " + other->objectName() + ")";
      }
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      // SE_CheckBoxContents is the area beside the indicator where the text is drawn, so the text
      // is measured against that area rather than the whole check box.
      QStyleOptionButton option;
      option.initFrom(check);
      option.text = check->text();
      texts.emplace_back(check->text(),
                         check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width());
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
      QStyleOptionButton option;
      option.initFrom(button);
      // SE_PushButtonContents excludes the button's frame and margins.
      texts.emplace_back(button->text(),
                         button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      QStyleOptionComboBox option;
      option.initFrom(combo);
      // The edit field excludes the drop-down arrow. Every item is measured against it, since any
      // item may become the one shown.
      const int room =
          combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
      for (int i = 0; i < combo->count(); ++i) texts.emplace_back(combo->itemText(i), room);
    }
    // A text that is too wide is reported once as cut. A text that fits but sits in a control
    // reaching past the window's rect is reported with a note instead.
    for (const auto& [text, room] : texts) {
      if (metrics.horizontalAdvance(text) > room)
        cut << text;
      else if (!Window->rect().contains(placed(control)))
        cut << text + " (beyond the edge)";
    }
  }
  return cut;
}

// The click lands 5 px inside the widget's top-left corner, so it falls on the widget whatever its
// size.
void Click(QWidget* Target) { QTest::mouseClick(Target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startupDefaults();
  void tabOrder();
  void everyControlShowsItsWholeText();
  void aboutBox();
  void aboutBoxKeys_data();
  void aboutBoxKeys();
  void aboutBoxDeliversEvents();
  void logoAndLinkOpenTheSameAddress();

  void connectAndDisconnect();
  void connectWhileConnected();
  void disconnectWithoutConnection();
  void enterPressesTheFocusedButton();
  void centreClosesTheConnection();
  void initialize_data();
  void initialize();
  void submit_data();
  void submit();
  void submitFailures_data();
  void submitFailures();
  void receivedMessage_data();
  void receivedMessage();
  void statusReport();
  void eventsWaitForTheBlockingCall();
  void handlerErrorsShowFromThePump_data();
  void handlerErrorsShowFromThePump();

  void errorBox_data();
  void errorBox();
  void strToInt_data();
  void strToInt();

 private:
  QStringList Log() const;
  void ConnectToCentre();
  void InitializeSession();
  std::optional<UcpParsed> NextOperation();

  // The fake centre the window connects to. It is created anew for each test, on a port of its
  // own.
  std::unique_ptr<FakeCentre> Centre;
  std::unique_ptr<TfmMain> Main;
  std::unique_ptr<TfmAbout> About;
  Script Answers;
  QStringList Errors;  // "caption|message" of each error box
};

void MainWindowTest::initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

void MainWindowTest::init() {
  // Each test gets a fresh centre, positive answers to login (60), submit (51, with a time stamp)
  // and alert (31), and an error box that only records. Answers is a member that outlives single
  // tests, so these defaults are registered again after rows such as initialize and submitFailures
  // have changed them.
  Centre = std::make_unique<FakeCentre>(UcpFrameLength);
  Answers.On(60, Reply({UcpAck(1, 60)}));
  Answers.On(51, Reply({UcpAck(1, 51, kSubmitStamp)}));
  Answers.On(31, Reply({UcpAck(1, 31)}));
  Centre->SetResponder([this](const Bytes& Frame) { return Answers(Frame); });
  Errors.clear();
  // The recording error box is installed before the window is built, so no modal box can block a
  // test and each box is kept as "caption|message".
  SetErrorBox([this](QWidget*, const QString& Caption, const QString& Message) { Errors << Caption + "|" + Message; });
  Main = std::make_unique<TfmMain>();
  // A 2 s response timeout makes a missing answer fail quickly. A 60 s keep-alive interval keeps
  // alert frames out of what NextOperation reads during a test.
  Main->bcTellvaneUCP1->SetResponseTimeOut(2000);
  Main->bcTellvaneUCP1->SetKeepAliveInterval(60000);
  About = std::make_unique<TfmAbout>();
  // fmAbout is the about box that Main's About button shows; the tests click btnAbout and then
  // inspect About through it.
  fmAbout = About.get();
  Main->show();
}

void MainWindowTest::cleanup() {
  // The global pointer is cleared before the box it points to is destroyed. The window goes before
  // Centre, so its connection ends while the fake centre still exists.
  fmAbout = nullptr;
  About.reset();
  Main.reset();
  Centre.reset();
  // Removes the recording handler, which refers to this test object's Errors.
  SetErrorBox(nullptr);
}

QStringList MainWindowTest::Log() const {
  const QString text = Main->memoLog->toPlainText();
  // An empty memo gives an empty list rather than one empty line, which split on an empty string
  // would return.
  return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Connect blocks until it is done, so both entries are present as soon as click returns;
// WaitForClient then confirms the fake accepted the connection.
void MainWindowTest::ConnectToCentre() {
  Main->ebHost->setText(QStringLiteral("127.0.0.1"));
  Main->ebPort->setText(QString::number(Centre->Port()));
  Main->btnConnect->click();
  QCOMPARE(Log(), QStringList({">>> Connecting (this may take a while).", ">>> Connected"}));
  QVERIFY(Centre->WaitForClient());
}

void MainWindowTest::InitializeSession() {
  ConnectToCentre();
  Main->btnInitialize->click();
  // After this the log holds three lines (Connecting, Connected, Initialized), which is why later
  // tests read Log().mid(3).
  QCOMPARE(Log().last(), QStringLiteral(">>> Initialized"));
  QCOMPARE(Main->bcTellvaneUCP1->State(), rsLoggedIn);
}

std::optional<UcpParsed> MainWindowTest::NextOperation() {
  // Waits up to 2 s for the next frame the centre receives; it gives nullopt both when nothing
  // arrives and when the frame does not parse.
  const auto frame = Centre->NextFrame(2s);
  return frame ? ParseUcpFrame(*frame) : std::nullopt;
}

// ---------------------------------------------------------------------------
// Windows

void MainWindowTest::startupDefaults() {
  QCOMPARE(Main->windowTitle(), QStringLiteral("TellvaneUCP sample"));
  QCOMPARE(Main->size(), QSize(520, 524));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  QCOMPARE(Main->minimumSize(), Main->maximumSize());
  QCOMPARE(Main->ebHost->text(), QStringLiteral("0.0.0.0"));
  QCOMPARE(Main->ebPort->text(), QStringLiteral("0"));
  QCOMPARE(Main->ebTON->text(), QStringLiteral("1"));
  QCOMPARE(Main->ebNPI->text(), QStringLiteral("1"));
  for (QLineEdit* empty : {Main->ebAccount, Main->ebPassword, Main->ebOriginator, Main->ebDestination, Main->ebUDH})
    QVERIFY2(empty->text().isEmpty(), qPrintable(empty->objectName()));
  QCOMPARE(Main->ebPassword->echoMode(), QLineEdit::Password);
  // memoSubmit is read through GetWideText, the text as the component will send it.
  QVERIFY(Main->memoSubmit->GetWideText().empty());
  QCOMPARE(Main->cbEncoding->currentIndex(), 0);
  QCOMPARE(Main->cbEncoding->count(), 3);
  QCOMPARE(Main->cbEncoding->itemText(0), QStringLiteral("Normal - 7 bit encoded text"));
  QCOMPARE(Main->cbEncoding->itemText(1), QStringLiteral("Data - 8 bit encoded data"));
  QCOMPARE(Main->cbEncoding->itemText(2), QStringLiteral("Unicode - UCS2 encoded text"));
  QVERIFY(!Main->cbEncoding->isEditable());
  QVERIFY(Main->cbStatusReport->isChecked());
  QVERIFY(!Main->cbDirectDisplay->isChecked());
  QVERIFY(!Main->cbUseAuthentication->isChecked());
  QCOMPARE(Main->cbUseAuthentication->text(), QStringLiteral("Use authentication (OT-60 operation)"));
  QVERIFY(Main->memoLog->isReadOnly());
  QVERIFY(Log().isEmpty());
  QCOMPARE(Main->memoSubmit->geometry(), QRect(216, 220, 201, 65));
  QCOMPARE(Main->memoSubmit->ScrollBars(), ssNone);
  QCOMPARE(Main->memoLog->geometry(), QRect(136, 408, 373, 101));
  QCOMPARE(Main->btnAbout->geometry(), QRect(436, 354, 69, 23));
  // The component keeps its defaults.
  TbcTellvaneUCP fresh;
  QVERIFY(fresh.KeepAlive());
  QCOMPARE(fresh.KeepAliveInterval(), 10000);
  QCOMPARE(fresh.ResponseTimeOut(), 10000);
  // The keep-alive operation is an alert, which is why init gives OT 31 a positive answer.
  QCOMPARE(Main->bcTellvaneUCP1->KeepAliveOperation(), uoSMTAlert);
  QCOMPARE(Main->bcTellvaneUCP1->State(), rsNotConnected);
}

void MainWindowTest::tabOrder() {
  QStringList order;
  // Walks the focus chain from ebHost, keeping widgets that take Tab focus and are visible. The
  // bound of 40 stops the loop if the chain never returns to ebHost.
  QWidget* widget = Main->ebHost;
  do {
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(Main.get())) order << widget->objectName();
    widget = widget->nextInFocusChain();
  } while (widget != Main->ebHost && order.size() < 40);
  QCOMPARE(
      order,
      QStringList({"ebHost",     "ebPort", "btnConnect",          "btnDisconnect",  "ebAccount",       "ebTON",
                   "ebPassword", "ebNPI",  "cbUseAuthentication", "btnInitialize",  "ebOriginator",    "ebDestination",
                   "memoSubmit", "ebUDH",  "cbEncoding",          "cbStatusReport", "cbDirectDisplay", "btnSubmit",
                   "btnAbout",   "memoLog"}));
}

// Also run with only the fonts of a fresh Debian machine (core-fonts.conf).
void MainWindowTest::everyControlShowsItsWholeText() {
  About->show();
  // Waits until the box is exposed, so its layout is final before the texts are measured.
  QVERIFY(QTest::qWaitForWindowExposed(About.get()));
  for (QWidget* window : {static_cast<QWidget*>(Main.get()), static_cast<QWidget*>(About.get())}) {
    const QStringList cut = CutTexts(window);
    QVERIFY2(cut.isEmpty(), qPrintable(window->objectName() + ": " + cut.join(QStringLiteral(" | "))));
  }
}

void MainWindowTest::aboutBox() {
  QCOMPARE(About->windowTitle(), QStringLiteral("About TellvaneUCP sample"));
  QCOMPARE(About->size(), QSize(339, 314));
  QCOMPARE(About->minimumSize(), About->maximumSize());
  QCOMPARE(About->lblURL->text(), kMakerWebAddress);
  QCOMPARE(About->btnOK->text(), QStringLiteral("OK"));
  // As the default button, OK is pressed by Enter anywhere in the box.
  QVERIFY(About->btnOK->isDefault());
  QStringList texts;
  for (QLabel* label : About->findChildren<QLabel*>()) texts << label->text();
  QVERIFY(texts.contains(QStringLiteral("Tellvane SDK Sample")));
  QVERIFY(texts.contains(QStringLiteral("Version 2.1")));
  QVERIFY(texts.contains(QStringLiteral("This example application demonstrates usage of the TellvaneUCP Component.")));
}

void MainWindowTest::aboutBoxKeys_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void MainWindowTest::aboutBoxKeys() {
  QFETCH(int, key);
  bool pressed = false;
  // click() does not return while the box is modal, so the key press is queued with a zero timer
  // that runs inside the box's own event loop. The key goes to the focused widget, or to the box
  // itself when nothing has focus.
  QTimer::singleShot(0, this, [&] {
    QVERIFY(About->isVisible());
    QWidget* focus = About->focusWidget() ? About->focusWidget() : About.get();
    QTest::keyClick(focus, Qt::Key(key));
    pressed = true;
  });
  // If the key leaves the box open, reject closes it after 5 s; the result is then Rejected and
  // the comparison below fails.
  QTimer::singleShot(5000, About.get(), &QDialog::reject);  // never hang the test
  Main->btnAbout->click();                                  // modal until the key closes it
  QVERIFY(pressed);
  QVERIFY(!About->isVisible());
  // Every row's key, Escape included, must close the box with Accepted.
  QCOMPARE(About->result(), int(QDialog::Accepted));
  // Shown again on every press.
  QTimer::singleShot(0, this, [&] { About->btnOK->click(); });
  Main->btnAbout->click();
  QCOMPARE(About->result(), int(QDialog::Accepted));
}

void MainWindowTest::aboutBoxDeliversEvents() {
  InitializeSession();
  bool seenWhileModal = false;
  QTimer poll;
  // The delivery is sent once the box's modal loop is running. The 5 ms poll then watches the log;
  // when the text appears, it records whether the box is still visible, which proves the event
  // reached the log through the modal loop, and then closes the box.
  QTimer::singleShot(0, this, [&] {
    Centre->Send(UcpDeliver({.TRN = 3, .AdC = "1", .OAdC = "2", .Msg = UcpHex("modal")}));
    poll.start(5);
  });
  connect(&poll, &QTimer::timeout, this, [&] {
    if (Log().contains(QStringLiteral("       SMText: modal"))) {
      seenWhileModal = About->isVisible();
      poll.stop();
      About->btnOK->click();
    }
  });
  QTimer::singleShot(5000, About.get(), &QDialog::reject);
  Main->btnAbout->click();
  QVERIFY(seenWhileModal);
}

void MainWindowTest::logoAndLinkOpenTheSameAddress() {
  UrlRecorder recorder;
  // Routes https URLs to the recorder instead of the desktop. The handler is removed before
  // QCOMPARE, so a failing comparison cannot leave it installed.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
  Click(Main->imgLogo);
  Click(About->lblURL);
  // A press dragged off the picture or the link before release is no click.
  About->show();
  for (QWidget* target : {static_cast<QWidget*>(Main->imgLogo), static_cast<QWidget*>(About->lblURL)}) {
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The release is 10 px below the target's bottom edge, outside it, so press and release do not
    // form a click.
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, target->height() + 10));
  }
  About->hide();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  // Exactly two URLs, one from each click; the dragged presses added none.
  QCOMPARE(recorder.Opened, QList<QUrl>({QUrl(kMakerWebAddress), QUrl(kMakerWebAddress)}));
}

// ---------------------------------------------------------------------------
// Session

void MainWindowTest::connectAndDisconnect() {
  ConnectToCentre();
  Main->btnDisconnect->click();
  // The disconnect entry arrives through the event loop, hence the polling wait. Three lines: the
  // two from connecting plus the disconnect, with reason 0 when the window itself disconnects.
  QTRY_COMPARE_WITH_TIMEOUT(Log().size(), 3, 5000);
  QCOMPARE(Log().last(), QStringLiteral(">>> Disconnected. Reason: 0"));
}

void MainWindowTest::connectWhileConnected() {
  ConnectToCentre();
  // A second connect while connected fails with -2. Connect starts a new log, so the first
  // connect's two lines are gone.
  Main->btnConnect->click();
  QCOMPARE(Log(), QStringList({">>> Connecting (this may take a while).", ">>> Connection Failed. Error: -2"}));
}

// Enter presses the focused button; in an edit box it presses nothing, as no
// button is the default.
void MainWindowTest::enterPressesTheFocusedButton() {
  // The window is activated so that the key clicks reach the focused widget.
  Main->activateWindow();
  Main->ebHost->setFocus();
  QTest::keyClick(Main->ebHost, Qt::Key_Return);
  QVERIFY(Log().isEmpty());
  Main->btnSubmit->setFocus();
  QTest::keyClick(Main->btnSubmit, Qt::Key_Return);
  // Submit pressed without a connection fails with -2.
  QCOMPARE(Log(), QStringList({">>> Message submit failed. Error: -2"}));
}

void MainWindowTest::disconnectWithoutConnection() {
  Main->btnDisconnect->click();
  // The wait lets anything queued arrive before the log is checked.
  QTest::qWait(100);  // nothing may arrive
  QVERIFY(Log().isEmpty());
}

void MainWindowTest::centreClosesTheConnection() {
  InitializeSession();
  // When the centre closes the socket, the window logs a disconnect with reason 0 after the three
  // session lines, four lines in all.
  Centre->CloseClient();
  QTRY_COMPARE_WITH_TIMEOUT(Log().last(), QStringLiteral(">>> Disconnected. Reason: 0"), 5000);
  QCOMPARE(Log().size(), 4);
}

void MainWindowTest::initialize_data() {
  QTest::addColumn<bool>("connect");
  QTest::addColumn<bool>("authentication");
  QTest::addColumn<QString>("nack");  // the centre's error code; empty: positive result
  QTest::addColumn<QString>("entry");
  QTest::addColumn<int>("state");
  QTest::newRow("without authentication") << true << false << ""
                                          << ">>> Initialized" << int(rsLoggedIn);
  QTest::newRow("with authentication") << true << true << ""
                                       << ">>> Initialized" << int(rsLoggedIn);
  // A refused login leaves the component connected but not logged in (rsInitialized). The code
  // "01" shows as Error: 1.
  QTest::newRow("authentication refused") << true << true << "01"
                                          << ">>> Initialization failed. Error: 1" << int(rsInitialized);
  QTest::newRow("not connected") << false << true << ""
                                 << ">>> Initialization failed. Error: -2" << int(rsNotConnected);
}

void MainWindowTest::initialize() {
  QFETCH(bool, connect);
  QFETCH(bool, authentication);
  QFETCH(QString, nack);
  QFETCH(QString, entry);
  QFETCH(int, state);
  // A negative answer with the row's code replaces the default positive answer to the login
  // operation.
  if (!nack.isEmpty()) Answers.On(60, Reply({UcpNack(1, 60, nack.toStdString())}));
  if (connect) ConnectToCentre();
  const QStringList before = Log();
  Main->ebAccount->setText(QStringLiteral("0612345678"));
  Main->ebPassword->setText(QStringLiteral("s3cret"));
  Main->ebTON->setText(QStringLiteral("300"));  // passes its low 8 bits: 44
  Main->ebNPI->setText(QStringLiteral("-1"));   // 255
  Main->cbUseAuthentication->setChecked(authentication);
  Main->btnInitialize->click();
  // Initialize adds its entry to the existing log rather than starting a new one.
  QCOMPARE(Log(), before + QStringList{entry});
  QCOMPARE(int(Main->bcTellvaneUCP1->State()), state);
  // A login frame is sent only when connected with authentication. The account, TON, NPI and
  // password are fields 1, 2, 3 and 5, and the password travels through UcpHex. In every other row
  // the centre must receive nothing for 100 ms.
  if (connect && authentication) {
    const auto login = NextOperation();
    QVERIFY(login);
    QCOMPARE(login->OT, 60);
    QCOMPARE(login->Field(1), std::string("0612345678"));
    QCOMPARE(login->Field(2), std::string("44"));
    QCOMPARE(login->Field(3), std::string("255"));
    QCOMPARE(login->Field(5), UcpHex("s3cret"));
  } else {
    QVERIFY(Centre->NoFrameWithin(100ms));
  }
}

void MainWindowTest::submit_data() {
  QTest::addColumn<int>("encoding");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("udh");
  QTest::addColumn<bool>("statusReport");
  QTest::addColumn<bool>("directDisplay");
  QTest::addColumn<QString>("mt");
  QTest::addColumn<QString>("msg");
  QTest::addColumn<QString>("xser");
  // Each row names the expected field 19 (mt), field 21 (msg) and field 31 (xser) of the
  // submission. The 7-bit rows expect "3" and the others "4".
  QTest::newRow("7-bit") << 0 << "Hello"
                         << "" << true << false << "3"
                         << "48656C6C6F"
                         << "";
  QTest::newRow("7-bit, direct display") << 0 << "@"
                                         << "" << false << true << "3"
                                         << "00"
                                         << "020110";
  QTest::newRow("8-bit data") << 1 << "0A0B"
                              << "" << true << false << "4"
                              << "0A0B"
                              << "020104";
  // The text includes a character outside the Basic Multilingual Plane.
  QTest::newRow("UCS2 beyond Latin-1") << 2 << QStringLiteral(u"Ωя中😀") << "" << true << true << "4"
                                       << "03A9044F4E2DD83DDE00"
                                       << "020118";
  QTest::newRow("UCS2, header, no options") << 2 << "A"
                                            << "050003010201" << false << false << "4"
                                            << "0041"
                                            << "01050003010201020108";
  QTest::newRow("two lines travel with CR LF") << 2 << "a\nb"
                                               << "" << false << false << "4"
                                               << "0061000D000A0062"
                                               << "020108";
}

void MainWindowTest::submit() {
  QFETCH(int, encoding);
  QFETCH(QString, text);
  QFETCH(QString, udh);
  QFETCH(bool, statusReport);
  QFETCH(bool, directDisplay);
  QFETCH(QString, mt);
  QFETCH(QString, msg);
  QFETCH(QString, xser);
  InitializeSession();
  Main->ebDestination->setText(QStringLiteral("0612345678"));
  Main->ebOriginator->setText(QStringLiteral("0687654321"));
  Main->memoSubmit->setPlainText(text);
  Main->ebUDH->setText(udh);
  Main->cbEncoding->setCurrentIndex(encoding);
  Main->cbStatusReport->setChecked(statusReport);
  Main->cbDirectDisplay->setChecked(directDisplay);
  Main->btnSubmit->click();
  // The submission's two entries follow the three session lines.
  QCOMPARE(Log().mid(3), QStringList({">>> Message submited", kSubmitStampText}));
  const auto submission = NextOperation();
  QVERIFY(submission);
  QCOMPARE(submission->OT, 51);
  QCOMPARE(submission->Field(1), std::string("0612345678"));
  QCOMPARE(submission->Field(2), std::string("0687654321"));
  // Field 4 is "1" when a status report is asked for, and empty otherwise.
  QCOMPARE(submission->Field(4), std::string(statusReport ? "1" : ""));
  QCOMPARE(QString::fromStdString(submission->Field(19)), mt);
  QCOMPARE(QString::fromStdString(submission->Field(21)), msg);
  QCOMPARE(QString::fromStdString(submission->Field(31)), xser);
}

void MainWindowTest::submitFailures_data() {
  QTest::addColumn<bool>("initialize");
  QTest::addColumn<int>("answer");  // 0 positive without a time stamp, else the error code
  QTest::addColumn<QStringList>("entries");
  QTest::newRow("before Initialize") << false << 0 << QStringList{">>> Message submit failed. Error: -2"};
  QTest::newRow("refused by the centre") << true << 2 << QStringList{">>> Message submit failed. Error: 2"};
  QTest::newRow("accepted without a time stamp") << true << 0 << QStringList{">>> Message submited"};
}

void MainWindowTest::submitFailures() {
  QFETCH(bool, initialize);
  QFETCH(int, answer);
  QFETCH(QStringList, entries);
  // For answer 0 the centre gives a positive answer with no time stamp. Otherwise it gives a
  // negative answer whose code is "0" plus the number; for example 2 gives "02", which is logged
  // as Error: 2.
  Answers.On(51, Reply({answer == 0 ? UcpAck(1, 51) : UcpNack(1, 51, "0" + std::to_string(answer))}));
  if (initialize)
    InitializeSession();
  else
    ConnectToCentre();
  const QStringList before = Log();
  Main->ebDestination->setText(QStringLiteral("0612345678"));
  Main->memoSubmit->setPlainText(QStringLiteral("x"));
  Main->btnSubmit->click();
  // A positive answer without a time stamp leaves the submission's entry as the title alone.
  QCOMPARE(Log(), before + entries);
}

void MainWindowTest::receivedMessage_data() {
  QTest::addColumn<QString>("mt");
  QTest::addColumn<QString>("msg");
  QTest::addColumn<QString>("xser");
  QTest::addColumn<QStringList>("details");
  // The CR splits the text into two lines, and "there " keeps its blank because Encoding follows
  // it.
  QTest::newRow("7-bit text, two lines") << "3" << QString::fromStdString(UcpHex("Hi\rthere ")) << ""
                                         << QStringList{"       SMText: Hi", "       there ",
                                                        "       Encoding: et7BitText"};
  // A character the log's single-byte text cannot hold is written as '?'.
  QTest::newRow("UCS2 outside the code page")
      << "4"
      << "03A90078"
      << "020108" << QStringList{"       SMText: ?x", "       Encoding: etUCS2Text"};
  // 8-bit data is shown as the hex digits received, and its header as the UDH item.
  QTest::newRow("8-bit data with a header")
      << "4"
      << "C0FFEE"
      << "010241420201F4"
      << QStringList{"       SMText: C0FFEE", "       Encoding: et8BitHexadecimal", "       UDH: AB"};
}

void MainWindowTest::receivedMessage() {
  QFETCH(QString, mt);
  QFETCH(QString, msg);
  QFETCH(QString, xser);
  QFETCH(QStringList, details);
  InitializeSession();
  // Transaction number 7 must come back in the window's acknowledgement below.
  Centre->Send(UcpDeliver({.TRN = 7,
                           .AdC = "0612345678",
                           .OAdC = "0687654321",
                           .SCTS = UcpTimeStamp(2004, 1, 2, 13, 14, 15),
                           .MT = mt.toStdString(),
                           .Msg = msg.toStdString(),
                           .XSer = xser.toStdString()}));
  // The centre's time stamp 13:14:15 on 2 January 2004 shows as "1/2/04 1:14:15 PM".
  const QStringList expected =
      QStringList{"<<< Message received", "       Destination: 0612345678", "       Originator: 0687654321"} + details +
      QStringList{"       TimeStamp: 1/2/04 1:14:15 PM"};
  // The delivery reaches the log through the event loop, hence the polling wait.
  QTRY_COMPARE_WITH_TIMEOUT(Log().mid(3), expected, 5000);
  const auto ack = NextOperation();
  QVERIFY(ack);
  QCOMPARE(ack->TRN, 7);
  QCOMPARE(ack->OR, 'R');
  QCOMPARE(ack->OT, 52);
  // The acknowledgement is a reply (OR 'R') to OT 52 whose first field is "A", the positive
  // answer.
  QCOMPARE(ack->Field(1), std::string("A"));
}

// The notification names the notified message's recipient (OAdC) as its
// destination and its sender (AdC) as its originator.
void MainWindowTest::handlerErrorsShowFromThePump_data() {
  QTest::addColumn<bool>("report");
  QTest::addColumn<int>("ackType");
  // The status report row sends a notification, which is acknowledged with OT 53; the message row
  // sends a delivery, acknowledged with OT 52.
  QTest::newRow("message") << false << 52;
  QTest::newRow("status report") << true << 53;
}

// An error leaving a handler is shown by the pump, and the handler has not
// returned: the frame stays unacknowledged until the centre sends it again.
void MainWindowTest::handlerErrorsShowFromThePump() {
  QFETCH(bool, report);
  QFETCH(int, ackType);
  InitializeSession();
  const Bytes frame = report ? UcpNotify({.TRN = 9, .AdC = "0612345678", .OAdC = "0687654321", .Dst = "0"})
                             : UcpDeliver({.TRN = 9, .AdC = "0612345678", .OAdC = "0687654321", .Msg = "Hi"});
  // Swaps the window's log for one whose sink throws on every line, keeping the working log so it
  // can be put back.
  auto working = std::exchange(
      Main->FLog, std::make_unique<TEventLog>([](const std::string&) { throw std::runtime_error("log failed"); }));
  Centre->Send(frame);
  // The error box shows the exception's text with a period added.
  QTRY_COMPARE_WITH_TIMEOUT(Errors, QStringList{"TellvaneUCP sample|log failed."}, 5000);
  // The handler never returned, so no acknowledgement may reach the centre.
  QVERIFY(Centre->NoFrameWithin(100ms));
  Main->FLog = std::move(working);
  Centre->Send(frame);
  // value(3) gives an empty string while the fourth line is missing, so the polling never reads
  // past the end of the list.
  QTRY_COMPARE_WITH_TIMEOUT(
      Log().value(3), report ? QStringLiteral("<<< Status report received") : QStringLiteral("<<< Message received"),
      5000);
  const auto ack = NextOperation();
  QVERIFY(ack);
  QCOMPARE(ack->TRN, 9);
  QCOMPARE(ack->OR, 'R');
  QCOMPARE(ack->OT, ackType);
  // Still one box: the resent frame was handled without an error.
  QCOMPARE(Errors.size(), qsizetype(1));
}

void MainWindowTest::statusReport() {
  InitializeSession();
  Centre->Send(UcpNotify({.TRN = 9,
                          .AdC = "0612345678",
                          .OAdC = "0687654321",
                          .SCTS = UcpTimeStamp(2004, 1, 1, 12, 0, 0),
                          .Dst = "2",
                          .Rsn = "108",
                          .DSCTS = UcpTimeStamp(2004, 1, 3, 0, 0, 0)}));
  // MessageTimeStamp comes from SCTS; TimeStamp comes from DSCTS, which is midnight and so shows
  // the date alone.
  QTRY_COMPARE_WITH_TIMEOUT(
      Log().mid(3),
      QStringList({"<<< Status report received", "       MessageTimeStamp: 1/1/04 12:00:00 PM",
                   "       Destination: 0687654321", "       Originator: 0612345678", "       SMStatus: 2",
                   "       FailureReason: 108", "       TimeStamp: 1/3/04"}),
      5000);
  const auto ack = NextOperation();
  QVERIFY(ack);
  QCOMPARE(ack->TRN, 9);
  QCOMPARE(ack->OR, 'R');
  QCOMPARE(ack->OT, 53);
}

// A message that arrives while "Submit" waits is written after the
// submission's entry.
void MainWindowTest::eventsWaitForTheBlockingCall() {
  InitializeSession();
  // The centre answers the submit with a delivery first and the positive answer second.
  Answers.On(51, Reply({UcpDeliver({.TRN = 4, .AdC = "1", .OAdC = "2", .Msg = UcpHex("first")}),
                        UcpAck(1, 51, kSubmitStamp)}));
  Main->ebDestination->setText(QStringLiteral("1"));
  Main->btnSubmit->click();
  // Right after the blocking click the log holds only the submission's entries, so the delivery
  // has not been written yet.
  QCOMPARE(Log().mid(3), QStringList({">>> Message submited", kSubmitStampText}));
  // Ten lines: three for the session, two for the submission and five for the received message,
  // which has no TimeStamp or UDH item.
  QTRY_COMPARE_WITH_TIMEOUT(Log().size(), 10, 5000);
  QCOMPARE(Log().mid(5), QStringList({"<<< Message received", "       Destination: 1", "       Originator: 2",
                                      "       SMText: first", "       Encoding: et7BitText"}));
}

// ---------------------------------------------------------------------------
// Integer fields

void MainWindowTest::errorBox_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("ton");
  QTest::addColumn<QString>("npi");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QStringList>("log");
  // Connect starts a new log and writes its first entry before the port is converted, so the
  // Connect rows expect that line alone.
  const QStringList connecting{">>> Connecting (this may take a while)."};
  QTest::newRow("port not a number") << "Connect"
                                     << "abc"
                                     << "1"
                                     << "1"
                                     << "'abc' is not a valid integer value." << connecting;
  QTest::newRow("port empty") << "Connect"
                              << ""
                              << "1"
                              << "1"
                              << "'' is not a valid integer value." << connecting;
  QTest::newRow("port beyond 32 bits") << "Connect"
                                       << "2147483648"
                                       << "1"
                                       << "1"
                                       << "'2147483648' is not a valid integer value." << connecting;
  QTest::newRow("TON not a number") << "Initialize"
                                    << "0"
                                    << "1x"
                                    << "1"
                                    << "'1x' is not a valid integer value." << QStringList();
  // Leading blanks are allowed but a trailing one is not (see strToInt_data), so " 1 " fails.
  QTest::newRow("NPI not a number") << "Initialize"
                                    << "0"
                                    << "1"
                                    << " 1 "
                                    << "' 1 ' is not a valid integer value." << QStringList();
  // Only one box appears, and it names the NPI text.
  QTest::newRow("both wrong: NPI named") << "Initialize"
                                         << "0"
                                         << "ton"
                                         << "npi"
                                         << "'npi' is not a valid integer value." << QStringList();
}

void MainWindowTest::errorBox() {
  QFETCH(QString, button);
  QFETCH(QString, port);
  QFETCH(QString, ton);
  QFETCH(QString, npi);
  QFETCH(QString, message);
  QFETCH(QStringList, log);
  Main->memoLog->setPlainText(QStringLiteral("earlier"));
  // Initialize keeps the existing log and adds nothing when a field fails, so "earlier" is all
  // that remains.
  if (button == "Initialize") log.prepend(QStringLiteral("earlier"));
  Main->ebHost->setText(QStringLiteral("127.0.0.1"));
  Main->ebPort->setText(port);
  Main->ebTON->setText(ton);
  Main->ebNPI->setText(npi);
  (button == "Connect" ? Main->btnConnect : Main->btnInitialize)->click();
  QCOMPARE(Errors, QStringList{"TellvaneUCP sample|" + message});
  QCOMPARE(Log(), log);
  // The unchanged state and the centre's zero accepted clients show that a conversion error stops
  // the handler before the component is called.
  QCOMPARE(Main->bcTellvaneUCP1->State(), rsNotConnected);  // the component was not called
  QCOMPARE(Centre->ClientsAccepted(), size_t(0));
}

void MainWindowTest::strToInt_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<int>("value");
  QTest::newRow("decimal") << "5001" << true << 5001;
  QTest::newRow("leading blanks and sign") << "  -42" << true << -42;
  QTest::newRow("plus sign") << "+7" << true << 7;
  QTest::newRow("leading zeros") << "007" << true << 7;
  // Hexadecimal is accepted after "$", "x", "X" or "0x"/"0X", with any case of digits, and a sign
  // may come before the prefix.
  QTest::newRow("dollar hexadecimal") << "$1F" << true << 31;
  QTest::newRow("x hexadecimal") << "x1f" << true << 31;
  QTest::newRow("X hexadecimal") << "X10" << true << 16;
  QTest::newRow("0x hexadecimal") << "0x10" << true << 16;
  QTest::newRow("0X hexadecimal, negative") << "-0XfF" << true << -255;
  // Eight hex digits wrap into the 32-bit range, so $FFFFFFFF gives -1, while a ninth digit is
  // rejected.
  QTest::newRow("hexadecimal fills 32 bits") << "$FFFFFFFF" << true << -1;
  QTest::newRow("hexadecimal beyond 32 bits") << "$100000000" << false << 0;
  QTest::newRow("largest") << "2147483647" << true << 2147483647;
  QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
  QTest::newRow("beyond the smallest") << "-2147483649" << false << 0;
  QTest::newRow("empty") << "" << false << 0;
  QTest::newRow("blanks only") << "   " << false << 0;
  QTest::newRow("sign only") << "-" << false << 0;
  QTest::newRow("prefix only") << "$" << false << 0;
  QTest::newRow("trailing blank") << "12 " << false << 0;
  // Only blanks may lead the text; a tab is rejected.
  QTest::newRow("tab before") << "\t12" << false << 0;
  QTest::newRow("hex digit in decimal") << "12a" << false << 0;
  QTest::newRow("decimal point") << "1.0" << false << 0;
  QTest::newRow("two signs") << "--1" << false << 0;
}

void MainWindowTest::strToInt() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  QFETCH(int, value);
  try {
    // Invalid text throws EConvertError instead of returning a value, so valid rows must never
    // reach the catch.
    const int32_t result = StrToInt(text);
    QVERIFY2(valid, qPrintable("accepted: " + text));
    QCOMPARE(result, value);
  } catch (const EConvertError& error) {
    QVERIFY2(!valid, error.what());
    // The exception's text has no final period; the error box rows in errorBox_data show the
    // period added.
    QCOMPARE(QString::fromLatin1(error.what()), "'" + text + "' is not a valid integer value");
  }
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
