// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/failuregroup.h"

#include <QWidget>

#include <array>

class QLabel;
class QPushButton;

namespace quavrel {

// Above the downloads, while any song has failed: how many, "全部重试" and "导出…", and a
// line for each group of reasons with its count and its own "全部重试". Hidden when none
// has failed.
class FailurePanel : public QWidget {
    Q_OBJECT

public:
    explicit FailurePanel(QWidget *parent = nullptr);

    // The failed songs in each group, by FailureGroup.
    void setCounts(const std::array<int, FailureGroupCount> &counts);

    QLabel *totalLabel() const { return m_total; }
    QPushButton *retryAllButton() const { return m_retryAll; }
    QPushButton *exportButton() const { return m_export; }
    // The group's line: its name and count, and its button; hidden when none failed so.
    QLabel *groupLabel(FailureGroup group) const { return m_groupLabels[size_t(group)]; }
    QPushButton *retryGroupButton(FailureGroup group) const {
        return m_groupButtons[size_t(group)];
    }

signals:
    void retryGroupRequested(quavrel::FailureGroup group);
    void retryAllRequested();
    void exportRequested();

private:
    QLabel *m_total;
    QPushButton *m_retryAll;
    QPushButton *m_export;
    std::array<QLabel *, FailureGroupCount> m_groupLabels{};
    std::array<QPushButton *, FailureGroupCount> m_groupButtons{};
};

} // namespace quavrel
