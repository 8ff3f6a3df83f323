// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/failurepanel.h"

#include "strings/uistrings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quavrel {

// The group rows are built once, here, one per FailureGroup. setCounts afterwards only changes
// their text and visibility.
FailurePanel::FailurePanel(QWidget *parent)
    : QWidget(parent)
    , m_total(new QLabel(this))
    , m_retryAll(new QPushButton(QString::fromUtf8(ui::RetryAll), this))
    , m_export(new QPushButton(QString::fromUtf8(ui::ExportFailed), this)) {
    // Plain text keeps a label from ever treating its text as rich text.
    m_total->setTextFormat(Qt::PlainText);
    auto *bar = new QHBoxLayout;
    bar->addWidget(m_total, 1);
    bar->addWidget(m_retryAll);
    bar->addWidget(m_export);

    auto *groups = new QGridLayout;
    groups->setColumnStretch(0, 1);
    // Grid row i, m_groupLabels[i] and m_groupButtons[i] all stand for FailureGroup(i). setCounts
    // and the group accessors rely on that shared index.
    for (int i = 0; i < FailureGroupCount; ++i) {
        const auto group = FailureGroup(i);
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        auto *button = new QPushButton(QString::fromUtf8(ui::RetryAll), this);
        groups->addWidget(label, i, 0);
        groups->addWidget(button, i, 1);
        m_groupLabels[size_t(i)] = label;
        m_groupButtons[size_t(i)] = button;
        // The group is captured by value, so each button emits its own group and not the loop's
        // last one.
        connect(button, &QPushButton::clicked, this,
                [this, group] { emit retryGroupRequested(group); });
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 0);
    layout->addLayout(bar);
    layout->addLayout(groups);
    connect(m_retryAll, &QPushButton::clicked, this, &FailurePanel::retryAllRequested);
    connect(m_export, &QPushButton::clicked, this, &FailurePanel::exportRequested);
    // All counts are zero to start, which hides every group line and the panel itself until
    // failures are reported.
    setCounts({});
}

// Counts {0,2,0,1,0,0,0} give a total of 3. Only the NotAudio and Network lines show, and the
// panel is visible.
void FailurePanel::setCounts(const std::array<int, FailureGroupCount> &counts) {
    int total = 0;
    for (int i = 0; i < FailureGroupCount; ++i) {
        const int count = counts[size_t(i)];
        total += count;
        // The text is set even for a hidden line, so it is already current when a later count
        // shows it.
        m_groupLabels[size_t(i)]->setText(
            failureGroupName(FailureGroup(i)) + QStringLiteral("  ") +
            QString::fromUtf8(ui::GroupCount).arg(count));
        m_groupLabels[size_t(i)]->setVisible(count > 0);
        m_groupButtons[size_t(i)]->setVisible(count > 0);
    }
    m_total->setText(QString::fromUtf8(ui::FailedCount).arg(total));
    setVisible(total > 0);
}

} // namespace quavrel
