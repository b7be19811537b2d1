# bash completion for dahrx

_dahrx()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --file)
            COMPREPLY=($(compgen -f -X '!*.[wW][aA][vV]' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        --log)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --device|--freq|--wpm|--wpm-max|--squelch|--udp|--freq-min|--freq-max|--all-signals|--dial|--pitch|--call|--spots-port|--spots-bind|--start-time|--iq-format|--rate)
            return ;;
    esac
    local options='--file --stdin --device --list-devices --freq --wpm --wpm-max --squelch
        --no-afc --timestamps --elements --json --status --log --udp --version --help -h
        --freq-min --freq-max --fading-envelope --matched-bandwidth --soft --hard --provisional
        --all --all-signals --dial --pitch --call --spots-port --spots-bind --start-time --iq --iq-format --rate'
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -o filenames -F _dahrx dahrx
