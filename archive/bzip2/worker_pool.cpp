/*
 * Runs an owner's jobs on threads that sleep on a semaphore and take work under one lock; Stop
 * must precede destruction, which joins no thread.
 */
#include "archive/bzip2/worker_pool.h"

#include <new>

bool WorkerPool::Start(int workers, Owner* owner) {
  owner_ = owner;
  lock_ = threads_.NewMutex();
  work_ = threads_.NewSemaphore();
  done_ = threads_.NewSemaphore();
  workers_ = new (std::nothrow) platform::Thread*[workers];
  if (lock_ == nullptr || work_ == nullptr || done_ == nullptr || workers_ == nullptr) {
    return false;
  }
  for (; started_ < workers; ++started_) {
    workers_[started_] = threads_.StartJoinable(WorkerThreadProc, this);
    if (workers_[started_] == nullptr) break;
  }
  // Fewer threads than asked for still count as success: if 8 are wanted and the fourth fails, the
  // pool runs on 3.
  return started_ > 0;
}

void WorkerPool::WorkerThreadProc(void* pool) {
  static_cast<WorkerPool*>(pool)->owner_->WorkerMain();
}

bool WorkerPool::NextJob(void** job) {
  for (;;) {
    work_->Wait();
    lock_->Lock();
    bool stop = stopping_;
    *job = stop ? nullptr : owner_->TakeJob();
    lock_->Unlock();
    if (stop) return false;
    // A wake-up that finds no job goes back to waiting.
    if (*job != nullptr) return true;
  }
}

void WorkerPool::Stop() {
  if (started_ == 0) return;
  lock_->Lock();
  stopping_ = true;
  lock_->Unlock();
  // Each wait uses up one post, so one per thread lets them all see stopping_.
  for (int i = 0; i < started_; ++i) work_->Post();
  owner_->WakeForStop();
  for (int i = 0; i < started_; ++i) {
    workers_[i]->Join();
    delete workers_[i];
  }
  started_ = 0;
}

WorkerPool::~WorkerPool() {
  delete[] workers_;
  delete lock_;
  delete work_;
  delete done_;
}
