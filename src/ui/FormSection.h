#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ampette {

// One section of a grouped form: an optional header, a rounded box holding the rows (a hairline
// between two shown rows), and an optional footer.
class FormSection final : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    QLabel* headerLabel() const { return header; }
    QLabel* footerLabel() const { return footer; }

private:
    class Box;
    QLabel* header = nullptr;
    QLabel* footer = nullptr;
    Box* box;
};

} // namespace ampette
