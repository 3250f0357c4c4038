-- wrk script: GETs the targets given after "--" in turn (the requests of
-- each wrk thread go round them), and reports as report.lua does (run from
-- the repository's root).
dofile("bench/read/report.lua")

local requests = {}
local next_request = 0

function init(args)
  for _, target in ipairs(args) do
    requests[#requests + 1] = wrk.format("GET", target)
  end
end

function request()
  next_request = next_request % #requests + 1
  return requests[next_request]
end
