#include "settings/StatusPage.h"

#include <exception>
#include <functional>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "service/RefusedActions.h"
#include "settings/BackgroundCall.h"
#include "settings/PageHeader.h"
#include "settings/RefusedView.h"
#include "settings/StatusServiceView.h"

namespace qta {

namespace {

constexpr int HeaderHeight = 32;
constexpr int Margin = 5;

// Runs off the window's thread: only reads, and touches nothing of the window.
TStatusSnapshot ReadSnapshot() {
  TStatusSnapshot snapshot;
  snapshot.report = status::CollectNow();
  try {
    snapshot.refused = refused::Oldest(TStatusPage::ShownRefused);
  } catch (const std::exception& e) {
    snapshot.refusedError = e.what();
  }
  return snapshot;
}

}  // namespace

TStatusPage::TStatusPage(TSettingsContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName("TI_status");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // The header of the test page: the red, centred title and the way back.
  auto* headerRow = new QWidget(this);
  headerRow->setFixedHeight(HeaderHeight);
  auto* header = new QHBoxLayout(headerRow);
  header->setContentsMargins(Margin, Margin, Margin, Margin);
  L_status_header = PageTitle(headerRow, "L_status_header", "Service Status");
  header->addWidget(L_status_header, 1);
  imgStatusAplicacio = PageButton(headerRow, "imgStatusAplicacio", QStyle::SP_ArrowBack, "Application page");
  header->addWidget(imgStatusAplicacio);
  page->addWidget(headerRow);

  TC_status = new QTabWidget(this);
  TC_status->setObjectName("TC_status");
  service_ = new TStatusServiceView(TC_status);
  TC_status->addTab(service_, "Service");
  refused_ = new TRefusedView(context, TC_status);
  TC_status->addTab(refused_, "Refused punches");
  auto* body = new QVBoxLayout;
  body->setContentsMargins(Margin, 0, Margin, Margin);
  body->addWidget(TC_status);
  page->addLayout(body, 1);

  reading_ = new TBackgroundCall(this);
  timer_ = new QTimer(this);
  timer_->setInterval(RefreshMs);
  connect(timer_, &QTimer::timeout, this, &TStatusPage::Refresh);
  // What an action changed is shown at once.
  connect(refused_, &TRefusedView::Changed, this, &TStatusPage::Refresh);
}

// A read still under way is waited for (a busy store holds it a few seconds at most); nothing is shown.
TStatusPage::~TStatusPage() = default;

void TStatusPage::AddView(QWidget* view, const QString& title) { TC_status->addTab(view, title); }

void TStatusPage::Refresh() {
  if (reading_->Running()) {
    again_ = true;
    return;
  }
  again_ = false;
  reading_->Start([this]() -> std::function<void()> {
    auto snapshot = std::make_shared<const TStatusSnapshot>(ReadSnapshot());
    return [this, snapshot] { ShowSnapshot(*snapshot); };
  });
}

void TStatusPage::ShowSnapshot(const TStatusSnapshot& snapshot) {
  service_->Show(snapshot.report);
  refused_->Show(snapshot);
  emit Refreshed();
  if (again_) Refresh();
}

void TStatusPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
  timer_->start();
}

void TStatusPage::hideEvent(QHideEvent* event) {
  timer_->stop();
  QWidget::hideEvent(event);
}

}  // namespace qta
