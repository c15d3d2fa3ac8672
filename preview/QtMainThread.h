// Lets the Qt event loop serve the engine's main-thread queue (MainThread::Synchronize):
// every queued call wakes the loop, which then runs the queue on the main thread. While
// attached, worker threads of a run advance as fast as the window thread answers them.
#pragma once

// Main thread, after the QApplication exists. Detach before it is destroyed.
void AttachMainThreadToQt();
void DetachMainThreadFromQt();
