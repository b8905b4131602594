#pragma once
// The PowerShell texts the hotspot and sharing tool runs, byte for byte. Each begins and ends
// with a line feed; the lines are separated by single line feeds.
#include <string_view>

namespace lark {

// Every adapter with its first IPv4 address, as one compact JSON array.
inline constexpr std::string_view ADAPTER_LIST_SCRIPT = R"script(
$ips=@{}
Get-NetIPAddress -AddressFamily IPv4 -ErrorAction SilentlyContinue|ForEach-Object{if(-not $ips.ContainsKey([int]$_.InterfaceIndex)){$ips[[int]$_.InterfaceIndex]=$_.IPAddress}}
$rows=@(Get-NetAdapter|ForEach-Object{
  [pscustomobject]@{
    name=$_.Name
    description=$_.InterfaceDescription
    connected=($_.Status -eq 'Up')
    virtual=((-not $_.HardwareInterface) -or ($_.InterfaceDescription -match 'Virtual|VMware|VirtualBox|Hyper-V|TAP-|Wintun|WireGuard|Loopback|Tunnel|vEthernet|Bluetooth'))
    ipv4=$ips[[int]$_.ifIndex]
  }
})
ConvertTo-Json -InputObject $rows -Compress
)script";

// Every connection with internet connection sharing enabled: its name and role.
inline constexpr std::string_view SHARE_LIST_SCRIPT = R"script(
$m=New-Object -ComObject HNetCfg.HNetShare
$r=@()
foreach($c in $m.EnumEveryConnection){
  $cfg=$m.INetSharingConfigurationForINetConnection.Invoke($c)
  if($cfg.SharingEnabled){
    $role='private'; if($cfg.SharingConnectionType -eq 0){$role='public'}
    $r+=[pscustomobject]@{name=$m.NetConnectionProps.Invoke($c).Name;role=$role}
  }
}
ConvertTo-Json -InputObject $r -Compress
)script";

// The Windows Runtime helpers (Await, AwaitAction, WifiCount, Mgr) that the status, start and
// stop scripts are joined to, directly after it.
inline constexpr std::string_view WINRT_PRELUDE = R"script(
Add-Type -AssemblyName System.Runtime.WindowsRuntime
$null=[Windows.Networking.Connectivity.NetworkInformation,Windows.Networking.Connectivity,ContentType=WindowsRuntime]
$null=[Windows.Networking.NetworkOperators.NetworkOperatorTetheringManager,Windows.Networking.NetworkOperators,ContentType=WindowsRuntime]
$null=[Windows.Networking.NetworkOperators.NetworkOperatorTetheringAccessPointConfiguration,Windows.Networking.NetworkOperators,ContentType=WindowsRuntime]
$ext=[System.WindowsRuntimeSystemExtensions]
$asOp=($ext.GetMethods()|Where-Object{$_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1'})[0]
$asAct=($ext.GetMethods()|Where-Object{$_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncAction'})[0]
function Await($op,$type){$t=$asOp.MakeGenericMethod($type).Invoke($null,@($op));[void]$t.Wait(-1);$t.Result}
function AwaitAction($op){$t=$asAct.Invoke($null,@($op));[void]$t.Wait(-1)}
function WifiCount{@(Get-NetAdapter -Physical -ErrorAction SilentlyContinue|Where-Object{$_.PhysicalMediaType -match '802\.11'}).Count}
function Mgr{
  $p=[Windows.Networking.Connectivity.NetworkInformation]::GetInternetConnectionProfile()
  if(-not $p){throw 'This PC is not connected to the internet, so there is nothing to share.'}
  [Windows.Networking.NetworkOperators.NetworkOperatorTetheringManager]::CreateFromConnectionProfile($p)
}
)script";

// The Mobile Hotspot's state, client count and current name and passphrase (after WINRT_PRELUDE).
inline constexpr std::string_view HOTSPOT_STATUS_SCRIPT = R"script(
$wifi=(WifiCount) -gt 0
$state='unavailable';$clients=0;$note='';$wssid='';$wpass=''
if($wifi){
  try{
    $m=Mgr
    $state=([string]$m.TetheringOperationalState).ToLower()
    $clients=[int]$m.ClientCount
    try{$c=$m.GetCurrentAccessPointConfiguration();$wssid=[string]$c.Ssid;$wpass=[string]$c.Passphrase}catch{}
  }catch{$state='off';$note=$_.Exception.Message}
}
@{wifi=$wifi;state=$state;clients=$clients;note=$note;ssid=$wssid;pass=$wpass}|ConvertTo-Json -Compress
)script";

// Configures and starts the Mobile Hotspot from $env:LARK_SSID and $env:LARK_PASS (after
// WINRT_PRELUDE).
inline constexpr std::string_view HOTSPOT_START_SCRIPT = R"script(
try{
  if((WifiCount) -eq 0){throw 'nowifi'}
  $m=Mgr
  $cfg=New-Object Windows.Networking.NetworkOperators.NetworkOperatorTetheringAccessPointConfiguration
  $cfg.Ssid=$env:LARK_SSID
  $cfg.Passphrase=$env:LARK_PASS
  AwaitAction ($m.ConfigureAccessPointAsync($cfg))
  $r=Await ($m.StartTetheringAsync()) ([Windows.Networking.NetworkOperators.NetworkOperatorTetheringOperationResult])
  if([string]$r.Status -ne 'Success'){throw ('Windows could not start the hotspot ('+[string]$r.Status+'). '+[string]$r.AdditionalErrorMessage)}
  @{ok=$true}|ConvertTo-Json -Compress
}catch{
  @{ok=$false;error=$_.Exception.Message}|ConvertTo-Json -Compress
}
)script";

// Stops the Mobile Hotspot (after WINRT_PRELUDE).
inline constexpr std::string_view HOTSPOT_STOP_SCRIPT = R"script(
try{
  $m=Mgr
  $r=Await ($m.StopTetheringAsync()) ([Windows.Networking.NetworkOperators.NetworkOperatorTetheringOperationResult])
  if([string]$r.Status -ne 'Success'){throw ('Windows could not stop the hotspot ('+[string]$r.Status+'). '+[string]$r.AdditionalErrorMessage)}
  @{ok=$true}|ConvertTo-Json -Compress
}catch{
  @{ok=$false;error=$_.Exception.Message}|ConvertTo-Json -Compress
}
)script";

// Shares the internet of $pubN through $priN (elevated, after the prologue that defines them
// and Done).
inline constexpr std::string_view SHARING_ENABLE_SCRIPT = R"script(
$did=$null
try{
  $m=New-Object -ComObject HNetCfg.HNetShare
  $pub=$null;$pri=$null
  foreach($c in $m.EnumEveryConnection){
    $n=$m.NetConnectionProps.Invoke($c).Name
    $cfg=$m.INetSharingConfigurationForINetConnection.Invoke($c)
    if($cfg.SharingEnabled){throw 'Internet sharing is already on. Press Reset first.'}
    if($n -eq $pubN){$pub=$cfg}
    if($n -eq $priN){$pri=$cfg}
  }
  if(-not $pub -or -not $pri){throw 'One of the adapters was not found.'}
  # EnableSharing fires a Windows notification event as a side effect. With no COM event sink
  # registered (there is none here), Windows throws CONNECT_E_CANNOTCONNECT (0x80040201) even
  # though sharing itself was turned on. That specific failure is harmless, so it is swallowed
  # and the real outcome is checked afterward via SharingEnabled instead of the exception.
  try{$pub.EnableSharing(0)}catch{if($_.Exception.Message -notmatch '0x80040201'){throw}}
  $did=$pub
  try{$pri.EnableSharing(1)}catch{if($_.Exception.Message -notmatch '0x80040201'){throw}}
  Start-Sleep -Milliseconds 300
  if(-not $pub.SharingEnabled -or -not $pri.SharingEnabled){throw 'Windows did not turn sharing on. Try again, or check both adapters are connected.'}
  Done @{ok=$true}
}catch{
  $msg=$_.Exception.Message
  try{if($did){$did.DisableSharing()}}catch{}
  Done @{ok=$false;error=$msg}
}
)script";

// Turns internet connection sharing off on every connection that shares (elevated).
inline constexpr std::string_view SHARING_DISABLE_SCRIPT = R"script(
try{
  $m=New-Object -ComObject HNetCfg.HNetShare
  foreach($c in $m.EnumEveryConnection){
    $cfg=$m.INetSharingConfigurationForINetConnection.Invoke($c)
    if($cfg.SharingEnabled){
      try{$cfg.DisableSharing()}catch{if($_.Exception.Message -notmatch '0x80040201'){throw}}
    }
  }
  Done @{ok=$true}
}catch{
  Done @{ok=$false;error=$_.Exception.Message}
}
)script";

}  // namespace lark
