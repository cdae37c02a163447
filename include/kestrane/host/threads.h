// Threads: TThread runs its Execute on a std::thread of its own. A thread is created suspended
// and runs from Start (Resume), because a C++ object cannot run a virtual Execute before its
// derived class is built. A thread that frees itself (FreeOnTerminate) is deleted when Execute
// returns; its system thread is still joined, later or at process exit (where such threads still
// running are asked to terminate first), so no thread outlives the code it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "kestrane/host/classes.h"

namespace kestrane {

class TThread : public TObject {
 public:
  TThread() = default;
  // A thread that is still running is asked to terminate and waited for; a class whose Execute
  // reads its own fields must do this in its own destructor (StopAndWait), before they go.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();  // raises when already started
  void Resume() { Start(); }
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Started() const { return started_; }
  bool Finished() const { return finished_; }

  // Waits until Execute has returned and gives ReturnValue. Raises for a free-on-terminate thread
  // (it may be gone) and when called from the thread itself.
  int WaitFor();

  bool FreeOnTerminate() const { return freeOnTerminate_; }
  // Takes effect when set before Start.
  void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }

  // The message of an exception that escaped Execute, empty when none did.
  std::string FatalException() const;
  int ReturnValue() const { return returnValue_; }

  static void Sleep(std::uint32_t milliseconds);
  std::string ClassName() const override { return "TThread"; }

 protected:
  virtual void Execute() = 0;
  void SetReturnValue(int value) { returnValue_ = value; }
  void StopAndWait();  // Terminate, then wait if the thread runs

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  bool freeOnTerminate_ = false;
  int returnValue_ = 0;
  mutable std::mutex mutex_;
  std::string fatal_;

  void Run(bool freeSelf);
};

}  // namespace kestrane
