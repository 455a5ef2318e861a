// A toolkit held in memory, for testing the window without a display: dialogs
// answer from queues, the status bar and the error boxes are recorded, control
// rectangles are plain values. Events are fired through dispatchHandler, as
// the real toolkit does.
#ifndef TABULON_APP_FAKETOOLKIT_H_
#define TABULON_APP_FAKETOOLKIT_H_

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/dispatch.h"
#include "gui/toolkit.h"

namespace faketk {

using namespace tabulon;

// Declared early because each control keeps a FakeToolkit& to call fire; the controls' event
// methods are defined after the full class at the end of the file.
class FakeToolkit;

class FakeFrame final : public Frame {
 public:
  void setTitle(const std::string& t) override { title_ = t; }
  std::string title() const override { return title_; }
  // The result is true only when iconWorks is set and an image was given, so tests can make
  // setting the icon fail.
  bool setIcon(const char* const* xpm) override {
    iconSet = iconWorks && xpm != nullptr;
    return iconSet;
  }
  Size outerSize() const override { return outer; }
  // move clears centred, so whichever of move and centre came last is what the frame reports.
  void move(int32_t x, int32_t y) override {
    position = {x, y};
    centred = false;
  }
  void centre() override { centred = true; }
  void show() override { shown = true; }
  // status is the current text and the one statusText returns for a ProgressDisplay to restore;
  // statusHistory keeps every text set, in order.
  void setStatusText(const std::string& text) override {
    status = text;
    statusHistory.push_back(text);
  }
  std::string statusText() const override { return status; }
  // Records the status text as it is at the moment of the repaint, which the progress tests
  // compare against.
  void repaintNow() override { repaintedWith.push_back(status); }

  std::string title_;
  Size outer;
  bool iconWorks = true;
  bool iconSet = false;
  std::optional<std::pair<int32_t, int32_t>> position;
  bool centred = false;
  bool shown = false;
  std::string status;
  std::vector<std::string> statusHistory;  // every text set, in order
  std::vector<std::string> repaintedWith;  // the status at each repaintNow
};

class FakePanel final : public Panel {
 public:
  explicit FakePanel(FakeToolkit& toolkit, FakeFrame& frame) : toolkit_(toolkit), frame_(frame) {}
  Rect rect() const override { return r; }
  void setRect(const Rect& rect) override { r = rect; }
  void setFont(const FontSpec&) override {}
  // The client size is the whole rect; the fake has no border.
  Size clientSize() const override { return Size{r.width, r.height}; }
  // Only one handler is kept; a later onSize replaces the earlier one.
  void onSize(std::function<void()> handler) override { sizeHandler = std::move(handler); }
  // Resizes the client area and raises the size event.
  void resize(int32_t width, int32_t height);

  Rect r;
  std::function<void()> sizeHandler;

 private:
  FakeToolkit& toolkit_;
  FakeFrame& frame_;
};

class FakeTextBox final : public TextBox {
 public:
  FakeTextBox(FakeToolkit& toolkit, FakeFrame& frame) : toolkit_(toolkit), frame_(frame) {}
  Rect rect() const override { return r; }
  void setRect(const Rect& rect) override { r = rect; }
  void setFont(const FontSpec& f) override { font = f; }
  // setPlainText clears any rich text, and setRichText rebuilds plain from the runs, so plainText
  // matches whichever was set last.
  void setPlainText(const std::string& text) override {
    plain = text;
    rich.clear();
  }
  bool setRichText(const RichDocument& doc) override {
    // When rich text is unavailable, nothing is changed and false is returned, so tests can take
    // the path where rich text is refused.
    if (!richAvailable) return false;
    rich = doc;
    plain.clear();
    for (const TextRun& run : doc) plain += run.text;
    return true;
  }
  std::string plainText() const override { return plain; }
  void onDragEnter(std::function<DropEffect()> h) override { dragEnterHandler = std::move(h); }
  void onDrop(std::function<void(const DropData&)> h) override { dropHandler = std::move(h); }
  DropEffect dragEnter();
  void drop(const DropData& data);

  // The default rect is 120 by 90 until layout sets one.
  Rect r{0, 0, 120, 90};
  FontSpec font;
  int32_t sideMargin = 0;
  bool richAvailable = true;
  std::string plain;
  RichDocument rich;
  std::function<DropEffect()> dragEnterHandler;
  std::function<void(const DropData&)> dropHandler;

 private:
  FakeToolkit& toolkit_;
  FakeFrame& frame_;
};

class FakeButton final : public Button {
 public:
  FakeButton(FakeToolkit& toolkit, FakeFrame& frame) : toolkit_(toolkit), frame_(frame) {}
  Rect rect() const override { return r; }
  void setRect(const Rect& rect) override { r = rect; }
  void setFont(const FontSpec& f) override { font = f; }
  // The width is 7 per label byte plus 16, and the height is 26. For example, "Select File" (11
  // bytes) gives 93 by 26.
  Size naturalSize() const override {
    return Size{static_cast<int32_t>(label.size()) * 7 + 16, 26};
  }
  void onClick(std::function<void()> h) override { clickHandler = std::move(h); }
  void click();

  Rect r;
  std::string label;
  FontSpec font;
  std::function<void()> clickHandler;

 private:
  FakeToolkit& toolkit_;
  FakeFrame& frame_;
};

class FakeHyperlink final : public Hyperlink {
 public:
  Rect rect() const override { return r; }
  void setRect(const Rect& rect) override { r = rect; }
  void setFont(const FontSpec& f) override { style.normalFont = f; }
  void setCaption(const std::string& c) override { caption_ = c; }
  std::string caption() const override { return caption_; }
  void setTarget(const std::string& t) override { target_ = t; }
  std::string target() const override { return target_; }

  Rect r;
  LinkStyle style;
  std::string caption_;
  std::string target_;
};

// One recorded showErrorBox call: its owner frame, caption and text.
struct ErrorBox {
  Frame* owner;
  std::string caption;
  std::string text;
};

class FakeToolkit final : public Toolkit {
 public:
  // Each create call hands the object to owned_ and remembers it as the latest of its kind; later
  // controls and the owned-dialog check use the latest frame.
  Frame& createFrame(const std::string& title, Size outerSize) override {
    auto frame = std::make_unique<FakeFrame>();
    frame->title_ = title;
    frame->outer = outerSize;
    // The toolkit's iconWorks is copied when the frame is created, so a test must set it before
    // createFrame.
    frame->iconWorks = iconWorks;
    created.push_back("frame " + title);
    frame_ = frame.get();
    return keep(std::move(frame));
  }
  Panel& createPanel(Frame&) override {
    created.push_back("panel");
    // The panel is bound to the last frame created, not the Frame passed in.
    auto panel = std::make_unique<FakePanel>(*this, *frame_);
    panel_ = panel.get();
    return keep(std::move(panel));
  }
  TextBox& createTextBox(Panel&, const std::string& text, const FontSpec& font,
                         int32_t sideMargin) override {
    created.push_back("text");
    auto box = std::make_unique<FakeTextBox>(*this, *frame_);
    box->plain = text;
    box->font = font;
    box->sideMargin = sideMargin;
    box->richAvailable = richTextAvailable;
    textBox_ = box.get();
    return keep(std::move(box));
  }
  Button& createButton(Panel&, const std::string& label, const FontSpec& font) override {
    created.push_back("button " + label);
    auto button = std::make_unique<FakeButton>(*this, *frame_);
    button->label = label;
    button->font = font;
    Size natural = button->naturalSize();
    button->r = Rect{0, 0, natural.width, natural.height};
    buttons_.push_back(button.get());
    return keep(std::move(button));
  }
  Hyperlink& createHyperlink(Panel&, const std::string& caption, const std::string& target,
                             const LinkStyle& style) override {
    created.push_back("link " + caption);
    auto link = std::make_unique<FakeHyperlink>();
    link->caption_ = caption;
    link->target_ = target;
    link->style = style;
    // The link's width is 7 per caption byte and its height is 17.
    link->r = Rect{0, 0, static_cast<int32_t>(caption.size()) * 7, 17};
    links_.push_back(link.get());
    return keep(std::move(link));
  }
  Size screenSize() const override { return screen; }
  std::optional<std::string> chooseFolder(Frame& owner, const std::string& message) override {
    // " (owned)" is added only when the owner is the frame this toolkit created last.
    dialogs.push_back("folder " + message + (&owner == frame_ ? " (owned)" : ""));
    // Each dialog consumes one queued answer, so a test must queue one answer for every dialog it
    // opens.
    auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
  }
  std::optional<std::vector<std::string>> chooseFile(Frame& owner, const std::string& message,
                                                     const std::string& filter) override {
    dialogs.push_back("file " + message + " " + filter + (&owner == frame_ ? " (owned)" : ""));
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  void showErrorBox(Frame* owner, const std::string& caption, const std::string& text) override {
    errorBoxes.push_back(ErrorBox{owner, caption, text});
  }
  // Only queues the task; nothing runs until runEventLoop.
  void callSoon(Frame& owner, std::function<void()> task) override {
    soon.emplace_back(&owner, std::move(task));
  }
  // Runs what callSoon queued, in order, as handlers.
  void runEventLoop() override {
    // An index loop, re-checking size on each pass, means tasks that call callSoon while running
    // are also run in this pass, and pushing onto the vector cannot break the loop. Everything is
    // cleared afterwards.
    for (size_t i = 0; i < soon.size(); ++i) fire(*soon[i].first, soon[i].second);
    soon.clear();
  }

  // Every fake event goes through dispatchHandler with its owner frame, so an exception from a
  // handler is turned into an error box just as the tests expect.
  void fire(Frame& owner, const std::function<void()>& handler) {
    dispatchHandler(*this, &owner, handler);
  }

  // Each accessor returns the latest control of its kind, so that control must have been created
  // first.
  FakeFrame& frame() { return *frame_; }
  FakePanel& panel() { return *panel_; }
  FakeTextBox& textBox() { return *textBox_; }
  // at throws std::out_of_range for an index past the buttons created.
  FakeButton& button(size_t i) { return *buttons_.at(i); }
  FakeHyperlink& link(size_t i) { return *links_.at(i); }

  Size screen{1920, 1080};
  bool iconWorks = true;
  bool richTextAvailable = true;
  std::vector<std::pair<Frame*, std::function<void()>>> soon;
  std::deque<std::optional<std::string>> folderAnswers;
  std::deque<std::optional<std::vector<std::string>>> fileAnswers;
  std::vector<std::string> created;
  std::vector<std::string> dialogs;
  std::vector<ErrorBox> errorBoxes;

 private:
  // Converting the unique_ptr to shared_ptr<T> stores a deleter for T, so the shared_ptr<void> in
  // owned_ still destroys the right type. The returned reference stays valid while the toolkit
  // lives.
  template <typename T>
  T& keep(std::unique_ptr<T> object) {
    T& ref = *object;
    owned_.push_back(std::shared_ptr<T>(std::move(object)));
    return ref;
  }

  std::vector<std::shared_ptr<void>> owned_;  // each with its own type's deleter
  FakeFrame* frame_ = nullptr;
  FakePanel* panel_ = nullptr;
  FakeTextBox* textBox_ = nullptr;
  std::vector<FakeButton*> buttons_;
  std::vector<FakeHyperlink*> links_;
};

inline void FakePanel::resize(int32_t width, int32_t height) {
  r.width = width;
  r.height = height;
  // The size is updated even without a handler; the event fires only when one is registered.
  if (sizeHandler) toolkit_.fire(frame_, sizeHandler);
}

inline DropEffect FakeTextBox::dragEnter() {
  DropEffect effect = DropEffect::none;
  // effect stays none when no handler is registered. The lambda captures it by reference to carry
  // the handler's answer out of fire, which takes a void function.
  if (dragEnterHandler) toolkit_.fire(frame_, [&] { effect = dragEnterHandler(); });
  return effect;
}

inline void FakeTextBox::drop(const DropData& data) {
  // A drop with no registered handler does nothing.
  if (dropHandler) toolkit_.fire(frame_, [&] { dropHandler(data); });
}

inline void FakeButton::click() {
  // A click with no handler does nothing; otherwise it fires through the toolkit like the other
  // events.
  if (clickHandler) toolkit_.fire(frame_, clickHandler);
}

}  // namespace faketk

#endif  // TABULON_APP_FAKETOOLKIT_H_
