#pragma once

#include <string>

namespace tarvik {

// Told what card text the receive routing puts into the data display, so a view
// can show the same swipes decoded. Called on the UI thread, after the display
// has changed.
class CardTextObserver {
  public:
    virtual ~CardTextObserver() = default;

    // Card text shown in the data display. block: the number on its separator, 0
    // for framed card data (shown without one). continued: the text extends the
    // block shown last (USB text reports in a row).
    virtual void CardTextShown(int block, bool continued, const std::string& text) = 0;
    // The data display was emptied: Clear, or the block after the last one it holds.
    virtual void CardDisplayCleared() = 0;
};

}  // namespace tarvik
