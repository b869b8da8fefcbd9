// Maximize toggles in arrival order, against a window whose system answers only when the
// test says so.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/maximize_sequence.hpp"

using namespace corvane;

namespace {

class fake_window : public maximize_sequence::window {
 public:
  bool maximized() override { return state; }
  void request(bool maximize) override { requests.push_back(maximize); }
  void start_timer() override { timer = true; }
  void stop_timer() override { timer = false; }

  bool state = false;
  bool timer = false;
  std::vector<bool> requests;
};

struct Toggles : ::testing::Test {
  fake_window window;
  maximize_sequence sequence{window};
  std::vector<std::string> answers;

  void toggle() {
    sequence.toggle([this](result<bool> r) { answers.push_back(r ? (*r ? "true" : "false") : "error: " + r.error()); });
  }
  // The window system applies the change and reports it.
  void report(bool state) {
    window.state = state;
    sequence.on_state(state);
  }
};

TEST_F(Toggles, QuickTogglesActOnThePendingStateAndAnswerTheirOwn) {
  toggle();
  toggle();
  // The second waits for the first: one request out, both states still pending.
  EXPECT_EQ(window.requests, std::vector<bool>{true});
  EXPECT_EQ(sequence.pending_state(), false);
  EXPECT_TRUE(answers.empty());

  report(true);
  EXPECT_EQ(answers, std::vector<std::string>{"true"});
  EXPECT_EQ(window.requests, (std::vector<bool>{true, false}));
  EXPECT_EQ(sequence.pending_state(), false);

  report(false);
  EXPECT_EQ(answers, (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(sequence.pending_state(), std::nullopt);
  EXPECT_FALSE(window.timer);
}

TEST_F(Toggles, ThreeTogglesFromMaximizedEndRestored) {
  window.state = true;
  toggle();
  toggle();
  toggle();
  EXPECT_EQ(sequence.pending_state(), false);
  report(false);
  report(true);
  report(false);
  EXPECT_EQ(window.requests, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(answers, (std::vector<std::string>{"false", "true", "false"}));
}

TEST_F(Toggles, ChangesNobodyAskedForDoNotAnswer) {
  toggle();
  sequence.on_state(false);  // e.g. the window manager's own change, not ours
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(window.timer);
  report(true);
  EXPECT_EQ(answers, std::vector<std::string>{"true"});
}

TEST_F(Toggles, SilentWindowSystemAnswersWhatHoldsAndTheNextGoesOn) {
  toggle();
  toggle();
  sequence.on_timeout();  // the maximize was never applied
  // The first answers the state that holds; the second wants that very state already.
  EXPECT_EQ(answers, (std::vector<std::string>{"false", "false"}));
  EXPECT_EQ(window.requests, std::vector<bool>{true});
  EXPECT_EQ(sequence.pending_state(), std::nullopt);
  EXPECT_FALSE(window.timer);

  // A late report after the time-out answers nobody twice.
  report(true);
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(Toggles, AnswerThatTogglesAgainQueuesBehind) {
  sequence.toggle([this](result<bool> r) {
    answers.push_back(*r ? "true" : "false");
    toggle();
  });
  report(true);
  EXPECT_EQ(window.requests, (std::vector<bool>{true, false}));
  report(false);
  EXPECT_EQ(answers, (std::vector<std::string>{"true", "false"}));
}

TEST_F(Toggles, WindowGoneRejectsEveryWaitingToggle) {
  toggle();
  toggle();
  sequence.fail_all("The window is gone.");
  EXPECT_EQ(answers, (std::vector<std::string>{"error: The window is gone.", "error: The window is gone."}));
  EXPECT_FALSE(window.timer);
  EXPECT_EQ(sequence.pending_state(), std::nullopt);
}

}  // namespace
