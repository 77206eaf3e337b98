/*
 * Builds the two Perform dialogs as thin views over a form controller. TConfirmTextDialog shows
 * its text read-only and maps Yes to accept and No to reject. TPerformDialog polls its
 * TPerformForm every 50 ms through Refresh, which copies the status line, appends new messages,
 * switches the progress bar between a busy marquee and a full bar and updates the buttons; once
 * the run stops it halts the timer and closes when the form reports Closed. Stop, Save Log, Esc
 * and the close button each go through the form and then refresh at once.
 */
#include "gui/perform_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sorvelin::gui {

namespace {

QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

TConfirmTextDialog::TConfirmTextDialog(const std::string& text, QWidget* parent) : QDialog(parent) {
  setObjectName("ConfirmTextForm");
  setWindowTitle("Confirm");
  auto* layout = new QVBoxLayout(this);
  // CRLF pairs collapse to a single newline, so each line break of the text shows as one break.
  text_ = new QPlainTextEdit(ToQ(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
  text_->setObjectName("ConfirmText");
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* yes = new QPushButton("Yes", this);
  auto* no = new QPushButton("No", this);
  // A slip of the Enter key must not start the run.
  no->setDefault(true);
  no->setFocus();
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  resize(560, 380);
}

// CustomizeWindowHint turns off the default decorations, so only the title and the close button
// are shown: no minimise or maximise.
TPerformDialog::TPerformDialog(ui::TPerformForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      form_(form) {
  setObjectName("PerformForm");
  setWindowTitle(form.Caption());
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setObjectName("StatusLabel");
  status_->setAlignment(Qt::AlignCenter);
  // A long path must not widen the dialog.
  status_->setMinimumWidth(1);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(status_);
  layout->addWidget(new QLabel("Messages:", this));
  messages_ = new QListWidget(this);
  messages_->setObjectName("MessagesList");
  layout->addWidget(messages_, 1);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar");
  bar_->setTextVisible(false);
  layout->addWidget(bar_);
  auto* buttons = new QHBoxLayout;
  save_log_ = new QPushButton("Save Log...", this);
  save_log_->setObjectName("SaveLogButton");
  stop_ = new QPushButton("Stop", this);
  stop_->setObjectName("StopButton");
  auto* codes = new QPushButton("Error Codes Information", this);
  codes->setObjectName("ErrorCodesButton");
  // Each button handler refreshes at once, so the caption and enabled state change without waiting
  // for the next timer tick.
  connect(save_log_, &QPushButton::clicked, this, [this] {
    form_.SaveLog();
    Refresh();
  });
  connect(stop_, &QPushButton::clicked, this, [this] {
    form_.StopOrClose();
    Refresh();
  });
  connect(codes, &QPushButton::clicked, this, [this] { form_.ShowErrorCodes(); });
  buttons->addWidget(save_log_);
  buttons->addStretch(1);
  buttons->addWidget(stop_);
  buttons->addStretch(1);
  buttons->addWidget(codes);
  layout->addLayout(buttons);
  resize(620, 360);

  // Polls the run every 50 ms; the direct Refresh after start fills the dialog before it is first
  // shown.
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &TPerformDialog::Refresh);
  timer_->start();
  Refresh();
}

void TPerformDialog::Refresh() {
  // Poll comes first so every value read below reflects the latest progress.
  form_.Poll();
  status_->setText(ToQ(form_.StatusLine()));
  const auto& lines = form_.Messages();
  for (int i = messages_->count(); i < static_cast<int>(lines.size()); ++i)
    messages_->addItem(ToQ(lines[i]));
  if (form_.Marquee()) {
    // A range of 0 to 0 makes the bar a busy indicator; otherwise a 0..1 range at 1 shows it full.
    bar_->setRange(0, 0);
  } else {
    bar_->setRange(0, 1);
    bar_->setValue(1);
  }
  save_log_->setEnabled(form_.SaveLogEnabled());
  stop_->setText(ToQ(form_.StopCaption()));
  stop_->setEnabled(form_.StopEnabled());
  // While the run goes on the timer keeps ticking; after that it stops for good, so later updates
  // come only from the button handlers and reject calling Refresh.
  if (form_.Running()) return;
  timer_->stop();
  // Queued: a run that ended before the dialog was shown (the first refresh runs in the
  // constructor) still closes it once its event loop runs.
  if (!form_.Closed()) return;
  if (isVisible())
    accept();
  else
    QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}

// Esc and the close button go through StopOrClose instead of closing directly, so the dialog
// closes only when Refresh finds the form Closed.
void TPerformDialog::reject() {
  form_.StopOrClose();
  Refresh();
}

}  // namespace sorvelin::gui
