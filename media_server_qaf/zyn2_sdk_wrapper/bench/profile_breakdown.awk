# Shares of a perf profile's samples by thread and by area of the server.
# Input: `perf script -F tid,ip,sym` of a recording with call graphs.
# Variables: loop_tid, the id of the event-loop thread (the process id);
# optional hz and seconds, the sampling rate and length, to print how busy
# each thread was.
# A sample counts for the first area found walking from its leaf frame up.
# Prints one line per thread and area: tid, role, share, area, counts.

function log_area(    i, f) {
  for (i = 1; i <= n; i++) {
    f = frame[i]
    if (f ~ /futex|lll_lock|mutex_lock|mutex_unlock/) return "logging: mutex"
    if (f ~ /libc_write|_IO_new_file_write|ksys_write/) return "logging: write(2)"
    if (f ~ /vsnprintf|vfprintf|StringFormat/) return "logging: formatting"
    if (f ~ /FormatLogPrefix|localtime/) return "logging: line prefix"
    if (f ~ /AsyncLogFileObject|FastLog/) return "logging: file buffers"
  }
  return "logging: other"
}

function area(    i, f) {
  for (i = 1; i <= n; i++)
    if (frame[i] ~ /orvex::logging|StringFormat/) return log_area()
  for (i = 1; i <= n; i++) {
    f = frame[i]
    if (f ~ /EventQueue.*(Push|TakeAll)|CallbackThread::Post|ZynClient::Post|pthread_cond/) return "queue hand-off"
    if (f ~ /writev|readv|evbuffer|bufferevent_write|SendPacket/) return "socket I/O"
    if (f ~ /google::protobuf|zyn2\.pb|SerializeToString|ParseFrom/) return "protobuf"
    if (f ~ /epoll_wait/) return "epoll"
  }
  for (i = 1; i <= n; i++)
    if (frame[i] ~ /orvex::zyn::standin/) return "SDK stand-in"
  return "other"
}

function flush_sample() {
  if (n > 0) {
    total[tid]++
    count[tid SUBSEP area()]++
  }
  n = 0
}

NF == 0 { flush_sample(); next }
n == 0 && NF == 1 && $1 ~ /^[0-9]+$/ { tid = $1; next }
{ frame[++n] = $0 }

END {
  flush_sample()
  if (hz > 0 && seconds > 0)
    for (t in total)
      printf "%-8s %-10s %6.1f%%  %-24s\n", t, t == loop_tid ? "event-loop" : "other",
             100 * total[t] / (hz * seconds), "(busy: share of wall time)"
  for (key in count) {
    split(key, part, SUBSEP)
    printf "%-8s %-10s %6.1f%%  %-24s %6d of %d samples\n", part[1], part[1] == loop_tid ? "event-loop" : "other",
           100 * count[key] / total[part[1]], part[2], count[key], total[part[1]]
  }
}
