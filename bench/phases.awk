# Phases of one upright run from its strace -f -ttt -T log (bench/run.sh phase_rows).
# Prints "read first second fsync rename" in ms. A build that reads the drawing in pieces
# (pread) while the first pass runs has no read of its own: read is "-", and the first pass runs
# from the drawing's opening to the second pass's first read at offset 0. A build that reads the
# file whole first: read runs to its last read before the new file's creation, the first pass
# from that creation to the first worker's start ("-" when no worker starts: the second pass
# then holds both passes).
function dur(line) { match(line, /<[0-9.]+>$/); return substr(line, RSTART + 1, RLENGTH - 2) + 0 }
{ ts = $2 + 0 }
/openat\(AT_FDCWD, "jwc_temp.txt", O_RDONLY/ && !opened { opened = ts }
opened && !made && /[ >]read\([0-9]+, / { read_end = ts + dur($0) }
/O_TMPFILE|O_CREAT/ && opened && !made { made = ts + dur($0) }
/pread64/ && /, 0\) = [0-9]+ </ && ++zero_reads == 2 { second_from = ts }
/clone3?\(/ && made && !cloned { cloned = ts }
/ write\([0-9]+,|<\.\.\. write resumed>/ { last_write = ts + dur($0) }
/fsync\(/ && !synced { fsync_start = ts; synced = ts + dur($0) }
/linkat\(|rename\(/ && !moved { moved = ts }
/fsync\(/ && synced && ts > fsync_start { renamed = ts + dur($0) }
END {
  if (second_from) {
    printf "- %.1f %.1f", (second_from - opened) * 1000, (last_write - second_from) * 1000
  } else {
    if (!made) made = read_end
    second_start = cloned ? cloned : made
    printf "%.1f %s %.1f", (read_end - opened) * 1000,
      cloned ? sprintf("%.1f", (cloned - made) * 1000) : "-", (last_write - second_start) * 1000
  }
  printf " %.1f %.1f\n", (synced - fsync_start) * 1000, (renamed - moved) * 1000
}
