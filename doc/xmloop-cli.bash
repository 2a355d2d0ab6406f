# bash completion for xmloop-cli. The commands and each command's options
# are read from the tool's own help (xmloop-cli COMMAND --help), so that
# they are always the options the installed tool takes; the values of
# --format and --interpolation, output names, and songs, folders and
# playlists for the rest.
_xmloop_cli_options() {
  "$1" "$2" --help 2>/dev/null | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u
}
_xmloop_cli() {
  local cur prev command program
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  program=${COMP_WORDS[0]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "info render play --help --version" -- "$cur"))
    return
  fi
  command=${COMP_WORDS[1]}
  case $command in
    info|render|play) ;;
    *) return ;;
  esac
  case $prev in
    --format)
      COMPREPLY=($(compgen -W "wav flac ogg opus mp3 raw" -- "$cur"))
      return ;;
    --interpolation)
      COMPREPLY=($(compgen -W "none linear cubic sinc" -- "$cur"))
      return ;;
    --bits)
      COMPREPLY=($(compgen -W "16 24" -- "$cur"))
      return ;;
    --subsong)
      COMPREPLY=($(compgen -W "all" -- "$cur"))
      return ;;
    -o|--output)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -X '!*.@(wav|WAV|flac|FLAC|ogg|OGG|opus|OPUS|mp3|MP3|raw|RAW)' -- "$cur") $(compgen -d -S / -- "$cur"))
      return ;;
    --seconds|--loops|--fade|--start|--seek|--mute|--solo|--jobs|-j|--samplerate|--stereo|--gain)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_xmloop_cli_options "$program" "$command")" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -X '!*.@(xm|XM|mod|MOD|m3u|M3U|m3u8|M3U8|pls|PLS)' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _xmloop_cli xmloop-cli
