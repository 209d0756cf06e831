#pragma once

#include <windows.h>

#include <memory>

#include "app/win/side_box.h"
#include "text/text_codec.h"

namespace tarvik {

class CardDetails;

namespace win {

// "Card details": the swipes of the data display with their decoded fields, in a box
// of its own beside the main dialog. Card numbers are masked unless "Show full numbers"
// is ticked; the box is clear whenever the window opens.
class CardDetailsBox {
  public:
    CardDetailsBox(HINSTANCE instance, CardDetails& details, std::shared_ptr<TextCodec> codec);
    ~CardDetailsBox();
    CardDetailsBox(const CardDetailsBox&) = delete;
    CardDetailsBox& operator=(const CardDetailsBox&) = delete;

    // Shows the box (or brings it up), numbers masked.
    void ShowMasked(HWND owner);
    // Rebuilds the list from the model while the box is shown.
    void Refresh();
    // Keyboard navigation inside the box; true when the message was its.
    bool IsDialogMessage(MSG& msg);
    void Destroy();

  private:
    static INT_PTR CALLBACK Proc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    CardDetails& m_details;
    std::shared_ptr<TextCodec> m_codec;
    HWND m_box = nullptr;
    SideBoxSizes m_sizes;
};

}  // namespace win
}  // namespace tarvik
