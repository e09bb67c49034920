// The status publisher's part in the folder's start (status_publisher.cpp).
#pragma once

// The lock that keeps one write of the status file at a time.
void CreateStatusWriteLock();
