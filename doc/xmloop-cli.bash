# bash completion for xmloop-cli: the commands, each command's options, the
# values of --format, and XM files (or folders) for the rest.
_xmloop_cli() {
  local cur prev command words_before
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "info render play --help --version" -- "$cur"))
    return
  fi
  command=${COMP_WORDS[1]}
  local options
  case $command in
    info) options="--json --instruments --help" ;;
    render) options="-o --output --format --float --bits --force --seconds --loops --fade --start --seek --subsong --mute --solo --samplerate --interpolation --stereo --gain --jobs --help" ;;
    play) options="--shuffle --repeat --seconds --loops --start --seek --subsong --mute --solo --samplerate --interpolation --stereo --gain --help" ;;
    *) return ;;
  esac
  case $prev in
    --format)
      COMPREPLY=($(compgen -W "wav flac ogg opus mp3 raw" -- "$cur"))
      return ;;
    --bits)
      COMPREPLY=($(compgen -W "16 24" -- "$cur"))
      return ;;
    --interpolation)
      COMPREPLY=($(compgen -W "none linear cubic sinc" -- "$cur"))
      return ;;
    -o|--output)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -X '!*.@(wav|WAV|flac|FLAC|ogg|OGG|opus|OPUS|mp3|MP3|raw|RAW)' -- "$cur") $(compgen -d -S / -- "$cur"))
      return ;;
    --seconds|--loops|--fade|--start|--seek|--subsong|--mute|--solo|--jobs|-j|--samplerate|--stereo|--gain)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -X '!*.@(xm|XM)' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _xmloop_cli xmloop-cli
