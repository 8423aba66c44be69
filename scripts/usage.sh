# Shared by the scripts (POSIX sh, sourced): a script's usage is the first
# paragraph of its opening comment, so it is written once, where it is read.
#   . scripts/usage.sh
#   usage_answer_help "$0" "$@"        --help or -h among the arguments: the usage, exit 0
#   usage_no_arguments NAME "$@"       any argument: one line, exit 2

usage_print() {
  sed -n '2,$ { /^#/!q; /^#$/q; s/^# \{0,1\}//; p; }' "$1"
}

usage_answer_help() {
  usage_script=$1
  shift
  for usage_arg in "$@"; do
    case "$usage_arg" in
      --help | -h) usage_print "$usage_script"; exit 0 ;;
    esac
  done
}

usage_no_arguments() {
  usage_name=$1
  shift
  if [ $# -gt 0 ]; then
    echo "$usage_name: unexpected argument '$1' (it takes none; see --help)" >&2
    exit 2
  fi
}
