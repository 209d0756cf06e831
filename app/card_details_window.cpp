#include "app/card_details_window.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/beside_dialog.h"
#include "logic/card_details.h"

namespace tarvik {

namespace {

QString Text(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

CardDetailsWindow::CardDetailsWindow(CardDetails& details, QWidget* parent)
    : QDialog(parent), m_details(details) {
    MakeSideWindow(*this, QStringLiteral("CardDetailsWindow"), QStringLiteral("Card details"));

    m_fullNumbers = new QCheckBox(QStringLiteral("Show full numbers"), this);
    m_fullNumbers->setObjectName(QStringLiteral("ShowFullNumbers"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("CardDetailsList"));
    m_list->setAccessibleName(QStringLiteral("Decoded swipes"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->setUniformRowHeights(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_fullNumbers);

    connect(m_fullNumbers, &QCheckBox::toggled, this, &CardDetailsWindow::refresh);
    resize(preferredSize());
}

// Room for ninety-odd characters across and twenty-seven lines, or what it asks for.
QSize CardDetailsWindow::preferredSize() const {
    const QFontMetrics metrics(font());
    return QSize(94 * metrics.averageCharWidth(), 27 * metrics.lineSpacing())
        .expandedTo(minimumSizeHint());
}

void CardDetailsWindow::placeAgain() {
    if (isVisible()) {
        PlaceBesideDialog(*this, minimumSizeHint(), preferredSize());
    }
}

void CardDetailsWindow::showMasked() {
    m_fullNumbers->setChecked(false);
    ShowBesideDialog(*this, minimumSizeHint(), preferredSize());
    refresh();
}

void CardDetailsWindow::refresh() {
    if (!isVisible()) {
        return;
    }
    m_list->clear();
    QFont bold = m_list->font();
    bold.setBold(true);
    for (const CardDetails::Entry& entry : m_details.View(m_fullNumbers->isChecked())) {
        auto* top = new QTreeWidgetItem(m_list, {Text(entry.title)});
        top->setFont(0, bold);
        top->setFirstColumnSpanned(true);
        for (const card::Field& f : entry.fields) {
            auto* item = new QTreeWidgetItem(top, {Text(f.label), Text(f.value)});
            item->setToolTip(1, item->text(1));
        }
    }
    m_list->expandAll();
    m_list->scrollToBottom();
}

}  // namespace tarvik
