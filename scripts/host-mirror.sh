# Sourced by the scripts that build a Debian root: the package mirror is the
# host's own, so they work wherever apt works here.
# host_mirror SUITE: prints the first URI of the host's apt sources that
# serves SUITE's binary packages (one-line .list entries first, then deb822
# .sources stanzas); nothing when none does.
host_mirror() {
  local suite=$1 lists=() sources=()
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [[ $f == *.sources ]] && sources+=("$f")
  done
  local uri=""
  if [ ${#lists[@]} -gt 0 ]; then
    # deb [options] URI SUITE COMPONENT...
    uri=$(awk -v s="$suite" '
      $1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == s) { print $i; exit } }' "${lists[@]}")
  fi
  if [ -z "$uri" ] && [ ${#sources[@]} -gt 0 ]; then
    # Stanzas are separated by blank lines; Types, URIs and Suites are lists.
    uri=$(awk -v s="$suite" '
      function stanza_end() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " s " ") && uris != "") {
          split(uris, u, " "); print u[1]; found = 1; exit
        }
        types = ""; uris = ""; suites = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { stanza_end(); next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "uris:" { $1 = ""; uris = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      END { if (!found) stanza_end() }' "${sources[@]}")
  fi
  printf '%s\n' "$uri"
}

# mirror_or_fail VARIABLE SUITE: the override in VARIABLE when set, else the
# host's mirror for SUITE; stops the script when neither exists.
mirror_or_fail() {
  local override=${!1:-} found
  if [ -n "$override" ]; then printf '%s\n' "$override"; return 0; fi
  found=$(host_mirror "$2")
  if [ -z "$found" ]; then
    echo "No apt source for $2 on this host: set $1 to a Debian mirror." >&2
    return 1
  fi
  printf '%s\n' "$found"
}
