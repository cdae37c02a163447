#!/usr/bin/env bash
# Writes the man pages of the kestrane command (OUT/man1/kestrane.1 and kestrane-SUB.1 for each
# subcommand) and its bash completion (OUT/completion/kestrane) from the command's own --help, so
# that they say what the command does; and, given the template language's reference (Markdown),
# the page kestrane-templates(7) made of it. The build runs it whenever either changes.
# Usage: command-docs.sh COMMAND OUT VERSION [TEMPLATES.md]
set -euo pipefail
command=$1 out=$2 version=$3 templates=${4:-}
rm -rf "$out/man1" "$out/man7" "$out/completion"
mkdir -p "$out/man1" "$out/completion"

# The entries of one section of a help text ("Options", "Positionals", "Subcommands"), one
# NAME<TAB>DESCRIPTION line each; a description wrapped onto further lines is joined.
entries() {  # SECTION < help text
  awk -v want="$1" '
    function flush() { if (name != "") print name "\t" desc; name = ""; desc = "" }
    /^[^ ].*:$/ { flush(); inside = ($0 == want ":"); next }
    !inside { next }
    /^  [^ ]/ {
      flush(); line = substr($0, 3)
      if (match(line, /  +/)) { name = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
      else { name = line; desc = "" }
      next
    }
    /^ +[^ ]/ { sub(/^ +/, ""); desc = (desc == "" ? $0 : desc " " $0) }
    END { flush() }'
}
# The text before the usage line, and the usage line without its "Usage: ".
about() { awk '/^Usage: /{exit} NF{print}'; }
usage() { awk 'sub(/^Usage: /, "") { sub(/^[^ ]*\//, ""); print; exit }'; }
# Text for roff: backslashes kept, no line taken for a request.
roff() { sed -e 's/\\/\\e/g' -e 's/^[.'"'"']/\\\&&/'; }
dashes() { sed -e 's/-/\\-/g'; }

# Writes one section of a page from a help text: each entry as a tagged paragraph.
page_section() {  # TITLE SECTION < help text
  local list
  list=$(entries "$2")
  [ -n "$list" ] || return 0
  echo ".SH $1"
  while IFS=$'\t' read -r name desc; do
    echo ".TP"
    echo ".B $(printf '%s' "$name" | roff | dashes)"
    printf '%s\n' "$desc" | roff
  done <<<"$list"
}

# One man page: NAME (the page's name), help text, what follows the NAME line's dash, SEE ALSO.
write_page() {  # PAGE HELP SUMMARY SEEALSO
  local page=$1 help=$2 summary=$3 seealso=$4 synopsis
  synopsis=$(printf '%s\n' "$help" | usage)
  {
    echo ".TH $(printf '%s' "${page^^}" | dashes) 1 \"\" \"kestrane $version\" \"User Commands\""
    echo ".SH NAME"
    echo "$(printf '%s' "$page" | dashes) \\- $(printf '%s' "$summary" | roff)"
    echo ".SH SYNOPSIS"
    printf '%s\n' "$synopsis" | roff | dashes
    echo ".SH DESCRIPTION"
    printf '%s\n' "$help" | about | roff
    printf '%s\n' "$help" | page_section ARGUMENTS Positionals
    printf '%s\n' "$help" | page_section OPTIONS Options
    printf '%s\n' "$seealso"
  } >"$out/man1/$page.1"
}

top=$("$command" --help)
subcommands=$(printf '%s\n' "$top" | entries Subcommands)
[ -n "$subcommands" ] || { echo "command-docs: $command --help lists no subcommands" >&2; exit 1; }

seealso_top=".SH COMMANDS"
see_subs=""
while IFS=$'\t' read -r sub desc; do
  seealso_top+=$'\n'".TP"$'\n'".BR kestrane\\-$sub (1)"$'\n'"$(printf '%s' "$desc" | roff)"
  see_subs+="${see_subs:+, }.BR kestrane\\-$sub (1)"
done <<<"$subcommands"
summary=$(printf '%s\n' "$top" | about | head -n 1)
write_page kestrane "$top" "${summary#kestrane: }" "$seealso_top"

# Completion: the subcommands, then each one's options.
cases=""
names=""
while IFS=$'\t' read -r sub desc; do
  help=$("$command" "$sub" --help)
  write_page "kestrane-$sub" "$help" "$desc" ".SH SEE ALSO"$'\n'".BR kestrane (1)"
  options=$(printf '%s\n' "$help" | entries Options | cut -f1 | awk '{print $1}' | tr ',' '\n' | tr '\n' ' ')
  cases+="    $sub) words=\"${options% }\" ;;"$'\n'
  names+="${names:+ }$sub"
done <<<"$subcommands"
top_options=$(printf '%s\n' "$top" | entries Options | cut -f1 | awk '{print $1}' | tr ',' '\n' | tr '\n' ' ')

cat >"$out/completion/kestrane" <<COMPLETION
# bash completion for kestrane, written from the command's --help when it was built.
_kestrane() {
  local cur=\${COMP_WORDS[COMP_CWORD]} sub="" words i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case \${COMP_WORDS[i]} in
      ${names// /|}) sub=\${COMP_WORDS[i]}; break ;;
    esac
  done
  case \$sub in
$cases    *) words="${top_options% }" ;;
  esac
  if [[ -z \$sub && \$cur != -* ]]; then
    words="$names"
  elif [[ \$cur != -* ]]; then
    return 0  # an argument or an option's value: file names (complete -o default)
  fi
  COMPREPLY=(\$(compgen -W "\$words" -- "\$cur"))
}
complete -o default -F _kestrane kestrane
COMPLETION

# kestrane-templates(7) from the reference's Markdown: headings become sections, code and tables
# stay as they are written (no filling), inline code is bold, a link keeps its text.
if [ -n "$templates" ]; then
  mkdir -p "$out/man7"
  {
    echo ".TH KESTRANE\\-TEMPLATES 7 \"\" \"kestrane $version\" \"Kestrane\""
    echo ".SH NAME"
    echo "kestrane\\-templates \\- the template language of kestrane"
    awk '
      function inline(t) {
        gsub(/\\/, "\\e", t)
        while (match(t, /\[[^]]*\]\([^)]*\)/)) {
          link = substr(t, RSTART, RLENGTH); sub(/\]\(.*$/, "", link); sub(/^\[/, "", link)
          t = substr(t, 1, RSTART - 1) link substr(t, RSTART + RLENGTH)
        }
        while (match(t, /`[^`]*`/)) t = substr(t, 1, RSTART - 1) "\\fB" substr(t, RSTART + 1, RLENGTH - 2) "\\fR" substr(t, RSTART + RLENGTH)
        if (t ~ /^[.\047]/) t = "\\&" t
        return t
      }
      function verbatim(t) { gsub(/\\/, "\\e", t); if (t ~ /^[.\047]/) t = "\\&" t; return t }
      /^```/ { if (code) { print ".fi"; print ".RE"; code = 0 } else { print ".RS 2"; print ".nf"; code = 1 }; next }
      code { print verbatim($0); next }
      /^# / { next }
      /^## / { sub(/^## /, ""); print ".SH " toupper(inline($0)); next }
      /^\|[-| ]+\|$/ { next }
      /^\|/ || /^    / { if (!pre) { print ".RS 2"; print ".nf"; pre = 1 }; print verbatim($0); next }
      pre { print ".fi"; print ".RE"; pre = 0 }
      /^$/ { print ".PP"; next }
      { print inline($0) }
      END { if (pre || code) { print ".fi"; print ".RE" } }
    ' "$templates"
    echo ".SH SEE ALSO"
    echo ".BR kestrane (1), .BR kestrane\\-render (1), .BR kestrane\\-check (1)"
  } >"$out/man7/kestrane-templates.7"
fi
