// The codec's worker threads: the parallel decoder's and the parallel
// compressor's.
//
// The pool's owner queues jobs and posts each; a worker wakes for every
// post, takes a job from the owner under the pool's lock and does it
// without the lock. Every worker runs the owner's WorkerMain, which holds
// what the worker keeps from job to job (its decoder, its libbzip2 memory)
// and asks NextJob for each job until the pool stops. A job that a post
// announced may be gone by then (the owner did it itself): the worker waits
// for the next post.
//
// The pool's lock also guards the owner's job states, and its done
// semaphore carries the owner's news from the workers (a job done) to the
// thread that waits for it.
#ifndef VARNHOLT_ARCHIVE_BZIP2_WORKER_POOL_H
#define VARNHOLT_ARCHIVE_BZIP2_WORKER_POOL_H

#include "platform/threads.h"

class WorkerPool {
 public:
  class Owner {
   public:
    virtual ~Owner() = default;
    // On each worker, once: its whole life, asking NextJob for jobs.
    virtual void WorkerMain() = 0;
    // Under the pool's lock: the next job ready for a worker, marked taken,
    // or null when there is none.
    virtual void* TakeJob() = 0;
    // While the pool stops: wakes workers that wait on the owner's own
    // semaphores rather than for a job.
    virtual void WakeForStop() {}
  };

  explicit WorkerPool(platform::Threads& threads) : threads_(threads) {}
  // The owner stops the pool first, while what its workers use is there.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Makes the lock and the semaphores and starts up to `workers` (1 or
  // more) threads on the owner's WorkerMain, as many as will start; false
  // when they cannot be had or no thread would start (none then runs).
  bool Start(int workers, Owner* owner);

  // On a worker: waits for a post and takes a job; false once the pool
  // stops.
  bool NextJob(void** job);
  // A job is queued: wakes a worker.
  void Post() { work_->Post(); }
  // Stops and joins the workers once each is between jobs (or woken by
  // the owner's WakeForStop). Safe to call again.
  void Stop();

  platform::Mutex& Lock() { return *lock_; }
  platform::Semaphore& Done() { return *done_; }
  // Under the lock: whether the pool stops.
  bool Stopping() const { return stopping_; }

 private:
  static void WorkerThreadProc(void* pool);

  platform::Threads& threads_;
  Owner* owner_ = nullptr;
  platform::Mutex* lock_ = nullptr;
  platform::Semaphore* work_ = nullptr;  // one post per job queued
  platform::Semaphore* done_ = nullptr;
  platform::Thread** workers_ = nullptr;
  int started_ = 0;
  bool stopping_ = false;  // under lock_
};

#endif
