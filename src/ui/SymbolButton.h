#pragma once

#include <QAbstractButton>

#include <string>
#include <string_view>

namespace ampette {

// A borderless button that shows one symbol, centred in a fixed-width frame; the whole frame
// takes the click, not only the drawn symbol. Without an image it still clicks and keeps its
// help text.
class SymbolButton final : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(int frameWidth, int symbolHeight, QWidget* parent = nullptr);

    void setSymbol(std::string_view systemName);
    const std::string& symbol() const { return symbolName; }
    bool hasImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap image() const;

    int frameWidth;
    int symbolHeight;
    std::string symbolName;
};

} // namespace ampette
